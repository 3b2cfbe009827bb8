#!/usr/bin/env bash
# Configures and builds with clang into build-clang/ (or $CLANG_BUILD_DIR),
# every warning an error: the targets named, or every target when none is.
#   tools/build-clang.sh [TARGET ...]
exec "$(dirname "$0")/build.sh" --clang "$@"
