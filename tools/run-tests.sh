#!/usr/bin/env bash
# Sets up what building and running the tests needs, builds everything (the
# console, the tools, the tests, the benchmarks and the fuzz targets), builds
# it all again with clang, and runs every test of the first build through
# ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" tests
"$root/tools/build.sh"
jobs=$(nproc 2>/dev/null || echo 2)
# The whole project once more with clang, in a build folder of its own, its
# warnings failing the build: what only g++ accepts, or what only clang warns
# about, is found here rather than by the next developer who builds with it.
clang_build=${CLANG_BUILD_DIR:-$root/build-clang}
CC=clang CXX=clang++ cmake -S "$root" -B "$clang_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$clang_build" -j "$jobs"
cd "${BUILD_DIR:-$root/build}"
[ "$jobs" -lt 4 ] && jobs=4
ctest --output-on-failure -j "$jobs" "$@"
