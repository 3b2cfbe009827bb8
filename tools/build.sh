#!/usr/bin/env bash
# Configures and builds the targets named, or every target when none is:
# with the default compiler into build/ (or $BUILD_DIR), or with --clang
# (what tools/build-clang.sh passes) with clang into build-clang/ (or
# $CLANG_BUILD_DIR). In the clang build every warning is an error; in the
# other one WARNINGS_AS_ERRORS=ON or OFF says (run-tests.sh, which CI runs,
# gives ON), and without it the folder keeps what it was configured with.
#   tools/build.sh [--clang] [TARGET ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
config=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = --clang ]; then
  shift
  build=${CLANG_BUILD_DIR:-$root/build-clang}
  export CC=clang CXX=clang++
  config+=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
else
  build=${BUILD_DIR:-$root/build}
  [ -z "${WARNINGS_AS_ERRORS:-}" ] || config+=(-DCMAKE_COMPILE_WARNING_AS_ERROR="$WARNINGS_AS_ERRORS")
fi
cmake -S "$root" -B "$build" "${config[@]}" >/dev/null
targets=()
for t in "$@"; do
  targets+=(--target "$t")
done
cmake --build "$build" -j "$jobs" "${targets[@]}"
