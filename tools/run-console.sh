#!/usr/bin/env bash
# Sets up what building and running the console needs, builds only the
# console and starts it. Extra arguments go to the console.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" console
"$root/tools/build.sh" tarvo-ondrix5
exec "${BUILD_DIR:-$root/build}/tarvo-ondrix5" "$@"
