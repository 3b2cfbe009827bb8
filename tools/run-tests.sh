#!/usr/bin/env bash
# Sets up what building and running the tests needs, builds everything (the
# console, the tools, the tests and the benchmarks) and runs every test
# through ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" tests
"$root/tools/build.sh"
cd "${BUILD_DIR:-$root/build}"
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -lt 4 ] && jobs=4
ctest --output-on-failure -j "$jobs" "$@"
