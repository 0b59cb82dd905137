#!/usr/bin/env bash
# A Slurm batch script: joins the parts render-frame.sh split wrote into the finished frame, then
# removes them. Submit it to run after the render array has ended well:
#   sbatch --dependency=afterok:ARRAY_JOB_ID merge-frame.sh PARTS_DIR N OUT.exr
# Every part is named: a missing one stops the merge with its name, and the parts are kept
# whenever the merge fails. The binary is $RARAZO, or rarazo on the PATH.
#
#SBATCH --job-name=rarazo-merge
#SBATCH --cpus-per-task=1
#SBATCH --output=rarazo-%x-%j.log
set -euo pipefail

me=merge-frame.sh
rarazo=${RARAZO:-rarazo}
if (($# != 3)); then
    echo "usage: $me PARTS_DIR N OUT.exr" >&2
    exit 2
fi
parts=$1 count=$2 out=$3
if ! [[ $count =~ ^[1-9][0-9]*$ ]]; then
    echo "$me: N must be a positive integer, not '$count'" >&2
    exit 2
fi
files=()
for ((i = 0; i < count; i++)); do
    files+=("$parts/part-$i-of-$count.exr")
done
"$rarazo" merge "${files[@]}" -o "$out"
rm -f "${files[@]}"
rmdir "$parts" 2>/dev/null || true
