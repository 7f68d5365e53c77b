#!/usr/bin/env bash
# Runs a test command (ctest) in a build tree with a temporary folder of its
# own, named to the tests as TMPDIR and as GoogleTest's TEST_TMPDIR, and fails
# when the tests leave anything in it: every file a test makes goes there and
# is removed by the test. The folder itself is removed either way.
#
# Usage: run-tests.sh <build dir> <command> [arguments...]
set -euo pipefail
build=$1
shift
fresh=$(mktemp -d "${TMPDIR:-/tmp}/zqblaslt-tests.XXXXXX")
trap 'rm -rf "$fresh"' EXIT

status=0
(cd "$build" && TMPDIR=$fresh TEST_TMPDIR=$fresh "$@") || status=$?
if [[ -n $(find "$fresh" -mindepth 1 -maxdepth 1) ]]; then
    echo "The tests left these in their temporary folder:" >&2
    find "$fresh" -mindepth 1 | sed "s|^$fresh/|  |" | head -n 50 >&2
    [[ $status -ne 0 ]] || status=1
fi
exit "$status"
