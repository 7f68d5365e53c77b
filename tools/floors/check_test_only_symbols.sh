#!/usr/bin/env bash
# Flags code of the shipped library that only the tests reach: a symbol that
# the library's objects define and a test program references, while no object
# of the library (by a relocation: calls, address tables, registrations), no
# tool or program of the build besides the tests, and no export of the shared
# library reaches it. Such a symbol is a test door: it belongs in the tests'
# support library, not in libzqblasLt.so. The symbols the list of known ones
# names are the ones still waiting to move; an entry that is no longer flagged
# must leave the list.
#
# Usage: check_test_only_symbols.sh <area manifest> <build dir> <shared library> <known list>
#   manifest: as for check_area_links.sh, <area>|<below>|<objects, ';'-separated>
#   known list: one mangled name a line, '#' comments
set -euo pipefail
export LC_ALL=C
manifest=$1 build=$2 library=$3 known=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# nm and objdump fail on objects without symbols; their output still counts.
each() { xargs "$@" 2>/dev/null || true; }

cut -d'|' -f3 "$manifest" | tr ';' '\n' | sed '/^$/d' >"$work/library_objects"
find "$build/tests" -name '*.o' -not -path '*/install/*' >"$work/test_objects"
find "$build/tools" "$build/bench" "$build/examples" -name '*.o' 2>/dev/null >"$work/other_objects" || true

each nm -A -g --defined-only <"$work/library_objects" |
    awk 'NF == 3 { sub(/:[0-9a-f]*$/, "", $1); print $3, $1 }' | sort -u >"$work/defined_in"
cut -d' ' -f1 "$work/defined_in" | sort -u >"$work/defined"
each nm -u <"$work/test_objects" | awk 'NF == 2 { print $2 }' | sort -u >"$work/by_tests"
{
    each nm -u <"$work/library_objects" | awk 'NF == 2 { print $2 }'
    if [[ -s $work/other_objects ]]; then
        each nm -u <"$work/other_objects" | awk 'NF == 2 { print $2 }'
    fi
    nm -D --defined-only --format=just-symbols "$library"
} | sort -u >"$work/reached_outside"
comm -12 "$work/defined" "$work/by_tests" | comm -23 - "$work/reached_outside" >"$work/candidates"
# Inside its own unit a symbol is reached by a relocation (a call, an address
# table, a registration): the assembler keeps relocations against global
# symbols, hidden ones too. Only the units defining a candidate are read.
join "$work/candidates" "$work/defined_in" | cut -d' ' -f2 | sort -u >"$work/units"
each objdump -r <"$work/units" |
    awk 'NF >= 3 && $1 ~ /^[0-9a-f]+$/ { sub(/[-+]0x[0-9a-f]+$/, "", $3); print $3 }' | sort -u >"$work/reached_inside"
{ grep -v '^#' "$known" || true; } | sed '/^[[:space:]]*$/d' | sort -u >"$work/known"

comm -23 "$work/candidates" "$work/reached_inside" >"$work/test_only"
comm -23 "$work/test_only" "$work/known" >"$work/new"
comm -13 "$work/test_only" "$work/known" >"$work/stale"

status=0
while read -r sym; do
    echo "only tests reach $(echo "$sym" | c++filt) ($sym): move it to the tests' support library"
    status=1
done <"$work/new"
while read -r sym; do
    echo "no longer test-only, remove from $known: $(echo "$sym" | c++filt)"
    status=1
done <"$work/stale"
if [[ $status -eq 0 ]]; then
    echo "no new library symbol that only tests reach ($(wc -l <"$work/known") known)"
fi
exit $status
