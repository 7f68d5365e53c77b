#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need,
# and any further packages named as arguments (by the scripts of the targets
# that need more). Only what is missing is installed, so a second run is quiet
# and fast.
set -euo pipefail

packages=(cmake ninja-build g++ lld make ccache pkg-config
          libyaml-cpp-dev libtbb-dev libopenblas-dev
          libgtest-dev libgmock-dev libbenchmark-dev
          libblas3 libblas-test
          "$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO=sudo; else
    echo "install-deps: need root to install: ${missing[*]}" >&2; exit 1
  fi
else
  SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
if ! $SUDO apt-get update -qq || ! $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; then
  echo "install-deps: could not install: ${missing[*]}" >&2
  exit 1
fi
