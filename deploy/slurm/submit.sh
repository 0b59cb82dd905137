#!/usr/bin/env bash
# Submits a frame or an animation to Slurm with render-frame.sh and merge-frame.sh beside this
# script.
#
# One frame across N array tasks, then the merge, which runs only if every task ended well:
#   deploy/slurm/submit.sh SCENE N OUT.exr [render options...]
#   deploy/slurm/submit.sh scenes/cornell/cornell.scn 8 cornell.exr --passes 32 --seed 7
# The parts go to OUT.parts/ beside OUT.exr, on a file system every node sees.
#
# An animation, one array task per frame (printf patterns, see render-frame.sh), no merge:
#   deploy/slurm/submit.sh --frames 1-240 shot/frame_%04d.scn out/frame_%04d.exr [options...]
#
# Slurm's own SBATCH_* variables choose the partition, account, time limit and so on
# (SBATCH_PARTITION=render SBATCH_TIMELIMIT=2:00:00 deploy/slurm/submit.sh ...). The tasks run
# $RARAZO, by default this checkout's build/rarazo when it exists, else rarazo on the PATH.
# Prints the job ids.
set -euo pipefail

me=$(basename "$0")
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
if [ -z "${RARAZO:-}" ] && [ -x "$repo/${RARAZO_BUILD_DIR:-build}/rarazo" ]; then
    RARAZO=$repo/${RARAZO_BUILD_DIR:-build}/rarazo
fi
export RARAZO=${RARAZO:-rarazo}

usage() {
    echo "usage: $me SCENE N OUT.exr [render options...]" >&2
    echo "       $me --frames FIRST-LAST SCENE_PATTERN OUT_PATTERN [render options...]" >&2
    exit 2
}

if [ "${1:-}" = --frames ]; then
    (($# >= 4)) || usage
    range=$2
    [[ $range =~ ^[0-9]+-[0-9]+$ ]] || usage
    shift 2
    job=$(sbatch --parsable --job-name=rarazo-frames --array="$range" \
        "$here/render-frame.sh" frames "$@")
    echo "frames: job ${job%%;*}"
    exit 0
fi

(($# >= 3)) || usage
scene=$1 count=$2 out=$3
shift 3
[[ $count =~ ^[1-9][0-9]*$ ]] || usage
parts=${out%.exr}.parts
mkdir -p "$parts"
render=$(sbatch --parsable --job-name=rarazo-render --array="0-$((count - 1))" \
    "$here/render-frame.sh" split "$scene" "$parts" "$@")
render=${render%%;*}
merge=$(sbatch --parsable --job-name=rarazo-merge --dependency="afterok:$render" \
    --kill-on-invalid-dep=yes "$here/merge-frame.sh" "$parts" "$count" "$out")
echo "render: job $render (array 0-$((count - 1))), merge: job ${merge%%;*}"
