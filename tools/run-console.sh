#!/usr/bin/env bash
# Sets up, builds and starts the console. Extra arguments go to the console.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
"$root/tools/build.sh"
exec "${BUILD_DIR:-$root/build}/tarvo-ondrix5" "$@"
