#!/usr/bin/env bash
# scripts/farm-local.sh with the real renderer: three parts of 4 passes merged are, bit for bit,
# the merge of one process rendering the whole sample set (subset 0/1) with 12 passes.
#   farm_local_render_test.sh RARAZO
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
rarazo=${1:?usage: farm_local_render_test.sh RARAZO}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scene=$repo/scenes/cornell/cornell.scn
options=(--resolution 32x24 --seed 11 -q)

RARAZO=$rarazo "$repo/scripts/farm-local.sh" "$scene" 3 "$work/farm.exr" "${options[@]}" --passes 4
"$rarazo" render "$scene" -o "$work/whole.part.exr" --sample-subset 0/1 --threads 1 \
    "${options[@]}" --passes 12
"$rarazo" merge "$work/whole.part.exr" -o "$work/whole.exr"
python3 "$repo/tests/scripts/exr_compare.py" "$work/farm.exr" "$work/whole.exr"
echo "1 passed, 0 failed"
