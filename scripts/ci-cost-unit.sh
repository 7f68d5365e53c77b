#!/usr/bin/env bash
# Compiler and linker launcher of scripts/ci-cost.sh: runs one compile or link
# command and appends its CPU seconds (user + system) and its output file to
# $ZQ_UNIT_CPU_LOG.
output=
prev=
for arg in "$@"; do
  [ "$prev" = "-o" ] && output=$arg
  prev=$arg
done
status=0
"$@" || status=$?
if [ -n "${ZQ_UNIT_CPU_LOG:-}" ]; then
  # `times` in this shell (a pipeline would run it in a subshell, which has no
  # children): its second line is the command's user and system time.
  times > >(sed -n 2p | awk -v o="${output:-?}" '{
    split($1, u, "m"); split($2, s, "m");
    printf "%.2f\t%s\n", u[1] * 60 + u[2] + s[1] * 60 + s[2], o }' >>"$ZQ_UNIT_CPU_LOG")
  wait $!
fi
exit $status
