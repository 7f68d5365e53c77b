#!/usr/bin/env bash
# The cost of `.ci/run` from a cold compiler cache: builds the release and the
# sanitizer trees from scratch (ccache off, in build trees of their own), runs
# their tests as `make test` and `make asan-test` do, and prints the CPU seconds
# (user + system, which a loaded machine does not inflate as it does wall time)
# of each step, per area and for the ten most expensive units.
#
#   scripts/ci-cost.sh            (or `make ci-cost`; JOBS=n sets the parallelism)
#
# CI must finish within 60 minutes on 2 cores; we keep it within 100
# CPU-minutes, for the steps that run on one core.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}
out=${COST_DIR:-build/cost}
budget_seconds=6000

export CCACHE_DISABLE=1
rm -rf "$out"
mkdir -p "$out"

# Seconds of user + system time of the children in a `times` output file (its
# second line). `times` runs in this shell, never in a subshell, whose
# children are others.
cpu_of() {
  sed -n 2p "$1" | awk '{ split($1, u, "m"); split($2, s, "m"); printf "%.2f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }'
}

# step <log name> <command...>: runs the command, prints its CPU seconds, keeps
# them in $step_cpu; the command's output goes to $out/<log name>.log.
step() {
  local name=$1; shift
  local status=0
  times >"$out/.times-before"
  "$@" >"$out/$name.log" 2>&1 || status=$?
  times >"$out/.times-after"
  step_cpu=$(awk -v a="$(cpu_of "$out/.times-after")" -v b="$(cpu_of "$out/.times-before")" \
                 'BEGIN { printf "%.1f", a - b }')
  printf '%-28s %9s CPU-s\n' "$name" "$step_cpu"
  if [ $status -ne 0 ]; then
    echo "ci-cost: $name failed (status $status), see $out/$name.log" >&2
    tail -n 30 "$out/$name.log" >&2
    exit $status
  fi
}

# report <tree dir>: the per-area sums and the ten most expensive units of the
# unit log written by scripts/ci-cost-unit.sh.
report() {
  local units=$1/unit_cpu.log
  echo "  per area (CPU-s, units):"
  awk -F'\t' '
    function area(p,   m) {
      if (p !~ /\.o$/) return "link";
      if (p ~ /^tests\//) { split(p, s, "/"); return "tests/" (s[2] == "CMakeFiles" ? "support" : s[2]); }
      if (match(p, /CMakeFiles\/zq_[a-z0-9_]+\.dir/)) {
        m = substr(p, RSTART + 14, RLENGTH - 18);
        if (m == "kernsel_no_tables") m = "kernsel";
        return "src/" m;
      }
      split(p, s, "/"); return s[1];
    }
    { sum[area($2)] += $1; n[area($2)]++; total += $1 }
    END {
      for (a in sum) printf "    %-24s %8.1f %5d\n", a, sum[a], n[a] | "sort -k2 -rn";
      close("sort -k2 -rn");
      printf "    %-24s %8.1f\n", "(all compile and link)", total;
    }' "$units"
  echo "  ten most expensive units (CPU-s):"
  # awk reads the whole sorted list (no early exit that would stop sort with
  # SIGPIPE, which pipefail turns into a failed run).
  sort -t$'\t' -k1 -rn "$units" | awk -F'\t' 'NR <= 10 { printf "    %8.1f  %s\n", $1, $2 }'
}

# tree <name> <cmake arguments...>: configure, build and test one tree.
declare -A cost
tree() {
  local name=$1; shift
  local dir=$out/$name
  export ZQ_UNIT_CPU_LOG=$root/$dir/unit_cpu.log
  local launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="$root/scripts/ci-cost-unit.sh"
                  -DCMAKE_C_COMPILER_LAUNCHER="$root/scripts/ci-cost-unit.sh"
                  -DCMAKE_CXX_LINKER_LAUNCHER="$root/scripts/ci-cost-unit.sh")
  echo "== $name (-j $jobs)"
  step "$name-configure" cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@"
  : >"$ZQ_UNIT_CPU_LOG"
  step "$name-build" cmake --build "$dir" -j "$jobs"
  cost[$name-build]=$step_cpu
  report "$dir"
  step "$name-tests" env ASAN_OPTIONS=detect_leaks=1 bash "$root/scripts/run-tests.sh" "$dir" \
    ctest --output-on-failure -j "$jobs" --timeout 900
  cost[$name-tests]=$step_cpu
}

tree release -DCMAKE_BUILD_TYPE=Release
tree asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_SANITIZE=ON -DZQ_BUILD_BENCH=OFF

echo "== total"
total=0
for k in release-build release-tests asan-build asan-tests; do
  printf '  %-16s %9s CPU-s\n' "$k" "${cost[$k]}"
  total=$(awk -v t="$total" -v c="${cost[$k]}" 'BEGIN { printf "%.1f", t + c }')
done
awk -v t="$total" -v b="$budget_seconds" 'BEGIN {
  printf "  %-16s %9.1f CPU-s = %.1f CPU-min (budget %d CPU-min: %s)\n", "all", t, t / 60, b / 60,
         t <= b ? "within" : "OVER" }'
