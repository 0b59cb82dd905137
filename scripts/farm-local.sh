#!/usr/bin/env bash
# Renders one frame the way a render farm does, on this machine: N processes each render their
# share of every pixel's samples (rarazo render --sample-subset I/N), and rarazo merge joins the
# parts into OUT.exr. The image is the one a single process gives with N times the passes.
#
#   scripts/farm-local.sh SCENE N OUT.exr [render options...]
#   scripts/farm-local.sh scenes/cornell/cornell.scn 4 cornell.exr --passes 8 --seed 7
#
# Each process renders with one thread unless the options give --threads. The parts and their
# logs go to a temporary folder that is removed however the script ends. When a part fails, the
# script names every failed part with the end of its log, merges nothing and exits with the
# first failed part's code; otherwise it exits with the merge's. The binary is build/rarazo (or
# $RARAZO_BUILD_DIR/rarazo), or $RARAZO.
set -euo pipefail

me=$(basename "$0")
if (($# < 3)); then
    echo "usage: $me SCENE N OUT.exr [render options...]" >&2
    exit 2
fi
scene=$1 count=$2 out=$3
shift 3
if ! [[ $count =~ ^[1-9][0-9]{0,3}$ ]]; then
    echo "$me: N must be an integer from 1 to 9999, not '$count'" >&2
    exit 2
fi
repo=$(cd "$(dirname "$0")/.." && pwd)
rarazo=${RARAZO:-$repo/${RARAZO_BUILD_DIR:-build}/rarazo}
if [ ! -x "$rarazo" ]; then
    echo "$me: no rarazo binary at $rarazo (build it with scripts/build.sh, or set RARAZO)" >&2
    exit 1
fi

threads=(--threads 1)
for arg in "$@"; do
    case $arg in --threads | --threads=*) threads=() ;; esac
done

parts=$(mktemp -d "${TMPDIR:-/tmp}/rarazo-farm.XXXXXX")
pids=()
# Stops the parts still running (their process ids are cleared once they have been waited for)
# and removes the temporary folder.
stop_parts() {
    local pid
    for pid in "${pids[@]}"; do
        if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
    done
    for pid in "${pids[@]}"; do
        if [ -n "$pid" ]; then wait "$pid" 2>/dev/null || true; fi
    done
}
trap 'stop_parts; rm -rf "$parts"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

for ((i = 0; i < count; i++)); do
    "$rarazo" render "$scene" -o "$parts/part-$i.exr" --sample-subset "$i/$count" \
        "${threads[@]}" "$@" >"$parts/part-$i.log" 2>&1 &
    pids[i]=$!
done

first_failure=0
for ((i = 0; i < count; i++)); do
    code=0
    wait "${pids[i]}" || code=$?
    pids[i]=""
    if ((code != 0)); then
        echo "$me: part $i/$count failed (exit code $code):" >&2
        tail -n 5 "$parts/part-$i.log" | sed 's/^/    /' >&2
        ((first_failure != 0)) || first_failure=$code
    fi
done
((first_failure == 0)) || exit "$first_failure"

files=()
for ((i = 0; i < count; i++)); do
    files+=("$parts/part-$i.exr")
done
"$rarazo" merge "${files[@]}" -o "$out"
