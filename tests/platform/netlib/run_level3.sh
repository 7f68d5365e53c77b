#!/usr/bin/env bash
# Runs a reference BLAS level-3 test program (xblat3s, d, c or z) with its
# ?gemm_ routed to the library (gemm_routing.cpp) and the reference BLAS and
# CBLAS preloaded, and wants every check passed.
# Usage: run_level3.sh <routing library> <work dir> <s|d|c|z> [library to preload first]
set -uo pipefail
routing=$1 work=$2 p=$3 first=${4:-}
P=$(echo "$p" | tr sdcz SDCZ)
blas=/usr/lib/x86_64-linux-gnu/blas
for f in libblas.so.3 xblat3$p ${p}blat3.in; do
  if [ ! -e "$blas/$f" ]; then
    echo "skipped: $blas/$f is missing (Debian packages libblas3 and libblas-test)"
    exit 77
  fi
done
mkdir -p "$work/$p" && cd "$work/$p" || exit 1
# The input names the summary file (${p}blat3.out, written here); the log gets
# the rest, the routing library's count of calls among it.
LD_PRELOAD="${first:+$first }$routing $blas/libblas.so.3" "$blas/xblat3$p" < "$blas/${p}blat3.in" > log 2>&1
rc=$?
summary=${p}blat3.out
problems=$(grep -hE "FAIL|SUSPECT|ACCURATE|ABANDONED|answered|ERROR" log "$summary" 2>/dev/null |
           grep -v "PASSED THE TESTS OF ERROR-EXITS")
if [ $rc -ne 0 ] || [ -n "$problems" ] || ! grep -q "END OF TESTS" "$summary" ||
   ! grep -q "${P}GEMM  PASSED THE COMPUTATIONAL TESTS" "$summary" ||
   ! grep -q "${P}GEMM  PASSED THE TESTS OF ERROR-EXITS" "$summary" ||
   ! grep -qE "gemm routing: [1-9][0-9]* calls reached the library" log; then
  echo "xblat3$p (exit $rc) did not pass every check:"
  cat log "$summary"
  exit 1
fi
grep -h "PASSED THE COMPUTATIONAL TESTS\|gemm routing" "$summary" log
