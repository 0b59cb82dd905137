#!/usr/bin/env bash
# A render killed mid-way (SIGKILL, then SIGINT) goes on from its last checkpoint and ends, bit for
# bit, with the image of the same render left alone, even on another thread count.
#   checkpoint_resume_test.sh RARAZO
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
rarazo=${1:?usage: checkpoint_resume_test.sh RARAZO}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scene=$repo/scenes/cornell/cornell.scn
options=(--resolution 64x48 --seed 5 --passes 400 -q)
failed=0

"$rarazo" render "$scene" -o "$work/whole.exr" --threads 2 --checkpoint "$work/whole.ckpt" \
    "${options[@]}"

# Starts the render in the background and returns once its first checkpoint is in place.
start() {
    rm -f "$work/run.ckpt"
    "$rarazo" render "$scene" -o "$work/run.exr" --threads 2 --checkpoint "$work/run.ckpt" \
        --checkpoint-every 0.2 "${options[@]}" &
    pid=$!
    for _ in $(seq 200); do
        [ -s "$work/run.ckpt" ] && return 0
        sleep 0.05
    done
    echo "FAIL: no checkpoint was written"
    exit 1
}

for signal in KILL INT; do
    start
    kill "-$signal" "$pid"
    status=0
    wait "$pid" || status=$?
    expected=$([ "$signal" = KILL ] && echo 137 || echo 130)
    if [ "$status" != "$expected" ]; then
        echo "FAIL: SIG$signal: exit status $status, expected $expected"
        failed=1
    fi
    "$rarazo" render "$scene" -o "$work/resumed.exr" --threads 1 --resume "$work/run.ckpt" \
        --checkpoint "$work/run.ckpt" "${options[@]}"
    if cmp -s "$work/whole.exr" "$work/resumed.exr"; then
        echo "ok: SIG$signal, then --resume"
    else
        echo "FAIL: SIG$signal, then --resume: the image differs from the uninterrupted render's"
        failed=1
    fi
done
exit $failed
