#!/usr/bin/env bash
# The front door on a fresh machine: `./build.sh demo` builds and runs the
# demo, `./build.sh test` builds everything and runs every test. What the build
# needs (make, the compiler, CMake, Ninja and the libraries) is installed first
# when it is missing (with sudo when not root); further arguments go to make,
# for example `./build.sh test JOBS=4`.
set -euo pipefail
cd "$(dirname "$0")"

case "${1:-}" in
  demo | test) ;;
  *) echo "usage: $0 demo|test [make arguments]" >&2; exit 2 ;;
esac

for tool in make cmake ninja g++ pkg-config; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    bash scripts/install-deps.sh
    break
  fi
done
exec make "$@"
