#!/usr/bin/env bash
# What `make fuzz` needs besides the ordinary build: clang and its runtime
# libraries (libFuzzer and the sanitizers).
set -euo pipefail
exec bash "$(dirname "$0")/install-deps.sh" clang libclang-rt-dev
