#!/usr/bin/env bash
# Proves at link level that no area of the library calls a higher one: every
# symbol an area's objects leave undefined and some area defines must be
# defined by the area itself or by an area below it. Symbols no area defines
# (the platform, the system, the generated tables) are not checked.
#
# Usage: check_area_links.sh <manifest>, one line per area:
#   <area>|<the areas below it, blank-separated>|<its objects, ';'-separated>
set -euo pipefail
manifest=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

while IFS='|' read -r area below objects; do
    [[ -n $area ]] || continue
    IFS=';' read -r -a objs <<<"$objects"
    echo "$area $below" >>"$work/below"
    nm -g --defined-only "${objs[@]}" 2>/dev/null | awk -v a="$area" 'NF == 3 { print $3, a }' >>"$work/defined"
    nm -u "${objs[@]}" 2>/dev/null | awk -v a="$area" 'NF == 2 { print $2, a }' >>"$work/undefined"
done <"$manifest"

awk '
FILENAME == ARGV[1] { for (i = 2; i <= NF; ++i) allowed[$1 " " $i] = 1; allowed[$1 " " $1] = 1; next }
FILENAME == ARGV[2] { definers[$1] = definers[$1] " " $2; next }
{
    sym = $1; area = $2
    if (!(sym in definers) || (sym " " area) in seen) next
    seen[sym " " area] = 1
    n = split(definers[sym], d, " ")
    ok = 0
    for (i = 1; i <= n; ++i) if ((area " " d[i]) in allowed) ok = 1
    if (!ok) { print area " calls " sym " of" definers[sym]; bad = 1 }
}
END { exit bad }
' "$work/below" "$work/defined" "$work/undefined" >"$work/violations" || {
    while read -r area _ sym _ rest; do
        echo "upward link: $area uses $(echo "$sym" | c++filt) defined in:$rest"
    done <"$work/violations"
    exit 1
}
echo "no area calls a higher one ($(wc -l <"$manifest") areas)"
