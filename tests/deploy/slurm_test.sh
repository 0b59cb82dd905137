#!/usr/bin/env bash
# The Slurm scripts of deploy/slurm/ over a stand-in sbatch and rarazo: what submit.sh submits,
# what one array task of render-frame.sh renders, and what merge-frame.sh merges and removes.
# shellcheck disable=SC2016,SC2034 # the checks are evaluated later, where their variables are set
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
slurm=$repo/deploy/slurm
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export RARAZO=$repo/tests/support/fake_rarazo.sh FAKE_LOG=$work/calls
export SBATCH_LOG=$work/sbatch
unset SLURM_CPUS_PER_TASK SLURM_ARRAY_TASK_ID SLURM_ARRAY_TASK_COUNT SLURM_ARRAY_TASK_MIN \
    SLURM_ARRAY_TASK_MAX

# sbatch: logs its arguments, answers job ids 1000, 1001, ... as --parsable does.
mkdir "$work/bin"
cat >"$work/bin/sbatch" <<'EOF'
#!/usr/bin/env bash
printf '%s\n' "$*" >>"$SBATCH_LOG"
printf '%s\n' "${RARAZO:-}" >"$SBATCH_LOG.rarazo"
echo "$((999 + $(wc -l <"$SBATCH_LOG")));cluster"
EOF
chmod +x "$work/bin/sbatch"
export PATH=$work/bin:$PATH

# shellcheck source=tests/support/script_checks.sh
source "$repo/tests/support/script_checks.sh"
# Runs a command in $work with fresh logs; sets code.
run() {
    rm -f "$FAKE_LOG" "$SBATCH_LOG"
    code=0
    (cd "$work" && "$@") >"$work/stdout" 2>"$work/stderr" || code=$?
}
line() { sed -n "$1p" "$2" 2>/dev/null; }

# One frame: the array 0-(N-1), then the merge after it.
run "$slurm/submit.sh" scene.scn 4 out.exr --passes 8
check "a frame is submitted" '((code == 0)) && (($(wc -l <"$SBATCH_LOG") == 2))'
check "the render array" \
    '[ "$(line 1 "$SBATCH_LOG")" = "--parsable --job-name=rarazo-render --array=0-3 $slurm/render-frame.sh split scene.scn out.parts --passes 8" ]'
check "the merge after it" \
    '[ "$(line 2 "$SBATCH_LOG")" = "--parsable --job-name=rarazo-merge --dependency=afterok:1000 --kill-on-invalid-dep=yes $slurm/merge-frame.sh out.parts 4 out.exr" ]'
check "the ids are printed" 'grep -q "render: job 1000 (array 0-3), merge: job 1001" "$work/stdout"'
check "the parts folder exists" '[ -d "$work/out.parts" ]'
check "the binary is handed to the jobs" '[ "$(cat "$SBATCH_LOG.rarazo")" = "$RARAZO" ]'

# An animation: one task per frame.
run "$slurm/submit.sh" --frames 1-240 "f_%04d.scn" "o_%04d.exr" --passes 8
check "an animation is submitted" \
    '((code == 0)) && [ "$(cat "$SBATCH_LOG")" = "--parsable --job-name=rarazo-frames --array=1-240 $slurm/render-frame.sh frames f_%04d.scn o_%04d.exr --passes 8" ]'
for args in "scene.scn 0 out.exr" "scene.scn 4" "--frames 1:4 a%d.scn b%d.exr" "--frames 1-4 a.scn"; do
    # shellcheck disable=SC2086 # the words of the case
    run "$slurm/submit.sh" $args
    check "'$args' is refused" '((code == 2)) && [ ! -e "$SBATCH_LOG" ]'
done

# One task of the frame's array: its subset, the task's processors, the options.
task() { env SLURM_ARRAY_TASK_MIN="$1" SLURM_ARRAY_TASK_MAX="$2" SLURM_ARRAY_TASK_COUNT="$3" \
    SLURM_ARRAY_TASK_ID="$4" SLURM_CPUS_PER_TASK=6 "${@:5}"; }
run task 0 3 4 2 "$slurm/render-frame.sh" split scene.scn parts --passes 8
check "task 2 of 4 renders subset 2/4" \
    '((code == 0)) && [ "$(cat "$FAKE_LOG")" = "render scene.scn -o parts/part-2-of-4.exr --sample-subset 2/4 --threads 6 --passes 8" ]'
check "the task writes its part" '[ "$(cat "$work/parts/part-2-of-4.exr")" = "part 2/4" ]'
run task 0 3 4 1 "$slurm/render-frame.sh" split scene.scn parts --threads 2
check "--threads is the caller's" \
    '[ "$(cat "$FAKE_LOG")" = "render scene.scn -o parts/part-1-of-4.exr --sample-subset 1/4 --threads 2" ]'
run task 1 4 4 2 "$slurm/render-frame.sh" split scene.scn parts
check "an array that is not 0-(N-1) is refused" \
    '((code == 2)) && grep -q "must be 0-3, not 1-4" "$work/stderr" && [ ! -e "$FAKE_LOG" ]'
FAKE_FAIL_SUBSET=3/4 run task 0 3 4 3 "$slurm/render-frame.sh" split scene.scn parts
check "a failed render fails the task" '((code == 3))'

# One task of an animation.
run task 1 240 240 42 "$slurm/render-frame.sh" frames "f_%04d.scn" "o_%04d.exr"
check "task 42 renders frame 42" \
    '((code == 0)) && [ "$(cat "$FAKE_LOG")" = "render f_0042.scn -o o_0042.exr --threads 6" ]'
run task 1 240 240 42 "$slurm/render-frame.sh" frames "f_%04d.scn" "o.exr"
check "one output for every frame is refused" '((code == 2)) && [ ! -e "$FAKE_LOG" ]'
run task 0 3 4 1 "$slurm/render-frame.sh" tile scene.scn parts
check "an unknown mode is refused" '((code == 2)) && grep -q "not .tile." "$work/stderr"'

# The merge: every part in order, then the parts are removed; a missing part keeps them.
run "$slurm/merge-frame.sh" parts 4 out.exr
check "a missing part fails the merge" '((code != 0)) && [ -e "$work/parts/part-2-of-4.exr" ]'
for i in 0 3; do echo "part $i/4" >"$work/parts/part-$i-of-4.exr"; done
run "$slurm/merge-frame.sh" parts 4 out.exr
check "the merge joins the parts in order" \
    '((code == 0)) && [ "$(cat "$work/out.exr")" = "$(printf "part %s/4\n" 0 1 2 3)" ]'
check "the merge names every part" \
    '[ "$(cat "$FAKE_LOG")" = "merge parts/part-0-of-4.exr parts/part-1-of-4.exr parts/part-2-of-4.exr parts/part-3-of-4.exr -o out.exr" ]'
check "the parts are removed" '[ ! -e "$work/parts" ]'
check "the merge is not an array job" '! grep -q "^#SBATCH --array" "$slurm/merge-frame.sh"'

echo "$passed passed, $failed failed"
((failed == 0))
