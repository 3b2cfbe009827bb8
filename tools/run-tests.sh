#!/usr/bin/env bash
# Sets up what building and running the tests needs, builds everything (the
# console, the tools, the tests, the benchmarks and the fuzz targets), builds
# the console again with clang, and runs every test of the first build through
# ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" tests
# Warnings fail this build too, as they fail clang's below: the project
# builds warning-free with both.
WARNINGS_AS_ERRORS=${WARNINGS_AS_ERRORS:-ON} "$root/tools/build.sh"
jobs=$(nproc 2>/dev/null || echo 2)
# The console once more with clang, in a build folder of its own, its
# warnings failing the build: what only g++ accepts, or what only clang warns
# about, is found here rather than by the next developer who builds with it.
# Only the program and its core library: they hold nearly all the code, and a
# second build of the tests and tools would double the run on a small machine.
# tools/build-clang.sh builds everything with clang.
clang_build=${CLANG_BUILD_DIR:-$root/build-clang}
CLANG_BUILD_DIR=$clang_build "$root/tools/build-clang.sh" tarvo-ondrix5
cd "${BUILD_DIR:-$root/build}"
[ "$jobs" -lt 4 ] && jobs=4
ctest --output-on-failure -j "$jobs" "$@"
