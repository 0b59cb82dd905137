#!/usr/bin/env bash
# A Slurm array batch script with two modes; deploy/slurm/submit.sh submits it.
#
# One frame on N array tasks: task I renders its share I/N of every pixel's samples into
# PARTS_DIR/part-I-of-N.exr. The array must be 0-(N-1) (the directive below is the default, N = 4).
# merge-frame.sh joins the parts once every task has ended well:
#   sbatch --array=0-7 render-frame.sh split SCENE PARTS_DIR [render options...]
#   sbatch --dependency=afterok:ARRAY_JOB_ID merge-frame.sh PARTS_DIR 8 OUT.exr
# An animation, one frame per array task, no merge: the task's index is the frame number, put
# into SCENE_PATTERN and OUT_PATTERN by printf (frame_%04d.scn is frame_0042.scn for task 42):
#   sbatch --array=1-240 render-frame.sh frames SCENE_PATTERN OUT_PATTERN [render options...]
#
# Renders use the task's processors (--cpus-per-task) unless the options give --threads. Every
# part of a frame must render with the same seed and settings: the merge refuses mixed parts.
# The binary is $RARAZO, or rarazo on the PATH. Relative paths are taken from the folder the job
# was submitted from, where Slurm starts it.
#
#SBATCH --job-name=rarazo
#SBATCH --array=0-3
#SBATCH --cpus-per-task=4
#SBATCH --output=rarazo-%x-%A_%a.log
set -euo pipefail

me=render-frame.sh
rarazo=${RARAZO:-rarazo}
fail() {
    echo "$me: $*" >&2
    exit 2
}
command -v "$rarazo" >/dev/null || {
    echo "$me: no rarazo binary '$rarazo' (set RARAZO to its path)" >&2
    exit 1
}

threads=(--threads "${SLURM_CPUS_PER_TASK:-0}")
for arg in "$@"; do
    case $arg in --threads | --threads=*) threads=() ;; esac
done

mode=${1:-}
shift || true
case $mode in
split)
    (($# >= 2)) || fail "usage: $me split SCENE PARTS_DIR [render options...]"
    scene=$1 parts=$2
    shift 2
    index=${SLURM_ARRAY_TASK_ID:?not an array task: submit with sbatch --array=0-(N-1)}
    count=${SLURM_ARRAY_TASK_COUNT:?}
    # The subsets must cover 0..N-1 exactly once: an array such as 1-4 or 0-7:2 would not.
    if ((SLURM_ARRAY_TASK_MIN != 0 || SLURM_ARRAY_TASK_MAX != count - 1)); then
        fail "the array must be 0-$((count - 1)), not $SLURM_ARRAY_TASK_MIN-$SLURM_ARRAY_TASK_MAX"
    fi
    mkdir -p "$parts"
    exec "$rarazo" render "$scene" -o "$parts/part-$index-of-$count.exr" \
        --sample-subset "$index/$count" "${threads[@]}" "$@"
    ;;
frames)
    (($# >= 2)) || fail "usage: $me frames SCENE_PATTERN OUT_PATTERN [render options...]"
    frame=${SLURM_ARRAY_TASK_ID:?not an array task: submit with sbatch --array=FIRST-LAST}
    [[ $2 == *%* ]] ||
        fail "OUT_PATTERN '$2' has no frame number (%d, %04d): the frames would overwrite it"
    # shellcheck disable=SC2059 # the patterns are printf formats on purpose
    printf -v scene "$1" "$frame"
    # shellcheck disable=SC2059
    printf -v out "$2" "$frame"
    shift 2
    exec "$rarazo" render "$scene" -o "$out" "${threads[@]}" "$@"
    ;;
*)
    fail "the mode is split or frames, not '$mode'"
    ;;
esac
