#!/usr/bin/env bash
# Stands in for rarazo in the tests of the farm scripts: appends its arguments as one line to
# $FAKE_LOG; `render` writes its -o file (the text "part I/N"), `merge` concatenates its parts
# into its -o file. A render whose --sample-subset is $FAKE_FAIL_SUBSET fails with exit code 3
# after printing "cannot read the scene".
set -euo pipefail
printf '%s\n' "$*" >>"$FAKE_LOG"
command=$1
shift
out="" subset="" inputs=()
while (($#)); do
    case $1 in
    -o) out=$2; shift ;;
    --sample-subset) subset=$2; shift ;;
    --threads | --passes | --seed | --resolution | --conf | --set) shift ;;
    -*) ;;
    *) inputs+=("$1") ;;
    esac
    shift
done
case $command in
render)
    if [ -n "$subset" ] && [ "$subset" = "${FAKE_FAIL_SUBSET:-}" ]; then
        echo "cannot read the scene" >&2
        exit 3
    fi
    echo "part $subset" >"$out"
    ;;
merge) cat "${inputs[@]}" >"$out" ;;
esac
