#!/usr/bin/env bash
# In every area of the library that has subfolders, the subfolders include
# each other without a cycle (lower ones, such as gemm's toolbox core, below
# everything that uses them). Prints each area's subfolders lowest first, or
# the loop, and fails if any area has one.
#
# Usage: check_subfolder_cycles.sh <src>
set -euo pipefail
src=$1
loops=$(mktemp)
trap 'rm -f "$loops"' EXIT
bad=0
for area_dir in "$src"/*/; do
    area=$(basename "$area_dir")
    subdirs=("$area_dir"*/)
    [[ -d ${subdirs[0]} ]] || continue
    # One pair per include of another subfolder (lower first), and each
    # subfolder paired with itself so that it is listed without edges too.
    edges=$(
        for dir in "${subdirs[@]}"; do
            from=$(basename "$dir")
            echo "$from $from"
            { grep -rhoE "#include \"$area/[a-z0-9_]+/" "$dir" || true; } |
                sed -E "s|#include \"$area/([a-z0-9_]+)/|\1|" | sort -u | awk -v f="$from" '$1 != f { print $1, f }'
        done
    )
    if order=$(tsort <<<"$edges" 2>"$loops"); then
        echo "$area subfolders, lowest first:" $order
    else
        echo "$area subfolders include each other in a loop:"
        cat "$loops"
        bad=1
    fi
done
exit $bad
