#!/usr/bin/env bash
# shellcheck disable=SC2016,SC2034 # the checks are evaluated later, where their variables are set
# scripts/farm-local.sh over a stand-in rarazo (tests/support/fake_rarazo.sh): what it starts,
# what it merges, how it reports failed parts, and that it leaves no temporary folder.
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
farm=$repo/scripts/farm-local.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export RARAZO=$repo/tests/support/fake_rarazo.sh FAKE_LOG=$work/calls TMPDIR=$work/tmp

# shellcheck source=tests/support/script_checks.sh
source "$repo/tests/support/script_checks.sh"
# Runs farm-local.sh with a fresh log, temporary folder and output; sets $code.
run() {
    rm -rf "$FAKE_LOG" "$TMPDIR" "$work/out.exr"
    mkdir "$TMPDIR"
    echo "older frame" >"$work/out.exr.before"
    cp "$work/out.exr.before" "$work/out.exr"
    code=0
    "$farm" "$@" >"$work/stdout" 2>"$work/stderr" || code=$?
}
calls() { grep -c "^$1 " "$FAKE_LOG" 2>/dev/null || true; }
no_temporary_folder() { [ -z "$(ls -A "$TMPDIR")" ]; }
untouched() { cmp -s "$work/out.exr" "$work/out.exr.before"; }

# Three parts that render: each gets its subset, one thread and the options; the merge joins
# them in order into the output.
run scene.scn 3 "$work/out.exr" --passes 4 --seed 9
check "three parts succeed" '((code == 0))'
for i in 0 1 2; do
    check "part $i is rendered" \
        'grep -q "^render scene.scn -o .*/part-'$i'.exr --sample-subset '$i'/3 --threads 1 --passes 4 --seed 9$" "$FAKE_LOG"'
done
check "the merge joins the parts in order" \
    '[ "$(cat "$work/out.exr")" = "$(printf "part %s/3\n" 0 1 2)" ]'
check "the merge writes the output" \
    'grep -q "^merge .*part-0.exr .*part-1.exr .*part-2.exr -o $work/out.exr$" "$FAKE_LOG"'
check "the parts are removed" no_temporary_folder

# --threads in the options replaces the default of one thread.
run scene.scn 2 "$work/out.exr" --threads 3
check "--threads is the caller's" \
    '((code == 0)) && ! grep -q -- "--threads 1" "$FAKE_LOG" && grep -q -- "--threads 3" "$FAKE_LOG"'

# A failed part: named with its log and exit code, nothing merged, the output left as it was.
FAKE_FAIL_SUBSET=1/3 run scene.scn 3 "$work/out.exr"
check "a failed part fails the farm with its code" '((code == 3))'
check "the failed part is named" 'grep -q "part 1/3 failed (exit code 3)" "$work/stderr"'
check "its log is shown" 'grep -q "    cannot read the scene" "$work/stderr"'
check "no other part is named" '! grep -q "part [02]/3 failed" "$work/stderr"'
check "nothing is merged" '(($(calls merge) == 0))'
check "the output is untouched" untouched
check "the parts are removed after a failure" no_temporary_folder

# Bad arguments.
for args in "scene.scn 0 out.exr" "scene.scn x out.exr" "scene.scn 3"; do
    # shellcheck disable=SC2086 # the words of the case
    run $args
    check "'$args' is refused" '((code == 2)) && [ ! -e "$FAKE_LOG" ]'
done
RARAZO=$work/missing run scene.scn 2 "$work/out.exr"
check "a missing binary is named" \
    '((code == 1)) && grep -q "no rarazo binary at $work/missing" "$work/stderr"'

echo "$passed passed, $failed failed"
((failed == 0))
