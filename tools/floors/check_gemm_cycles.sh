#!/usr/bin/env bash
# The subfolders of src/gemm include each other without a cycle (core, the
# toolbox, below everything that uses it). Prints the loop and fails otherwise.
#
# Usage: check_gemm_cycles.sh <src/gemm>
set -euo pipefail
gemm=$1
edges=$(
    for dir in "$gemm"/*/; do
        from=$(basename "$dir")
        grep -rhoE '#include "gemm/[a-z0-9_]+/' "$dir" | sed -E 's|#include "gemm/([a-z0-9_]+)/|\1|' |
            sort -u | awk -v f="$from" '$1 != f { print $1, f }'
    done
)
if ! order=$(tsort <<<"$edges" 2>"${TMPDIR:-/tmp}/gemm_cycles.$$"); then
    echo "gemm subfolders include each other in a loop:"
    cat "${TMPDIR:-/tmp}/gemm_cycles.$$"
    rm -f "${TMPDIR:-/tmp}/gemm_cycles.$$"
    exit 1
fi
rm -f "${TMPDIR:-/tmp}/gemm_cycles.$$"
echo "gemm subfolders, lowest first:" $order
