#!/usr/bin/env bash
# Runs one test the way ctest must: offscreen, with a private HOME and XDG
# folders, optionally in network namespaces of its own, and judged by both its
# exit code and the QtTest totals line (an early exit 0 is not a pass).
#
#   tools/run-test.sh [--netns] [--hosts N] [--plain] -- CMD [ARGS...]
#
# --netns   a private network namespace with only loopback up
# --hosts N the test runs on host 1 of an N-host bench (tools/testbench.sh)
# --plain   a non-QtTest program: judged by its exit code alone
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
netns=0 hosts=0 plain=0
while [ $# -gt 0 ]; do
  case "$1" in
    --netns) netns=1; shift ;;
    --hosts) hosts=$2; shift 2 ;;
    --plain) plain=1; shift ;;
    --) shift; break ;;
    *) echo "run-test: unknown option $1" >&2; exit 2 ;;
  esac
done

# A run killed outright (SIGKILL, as ctest ends a test at its time limit)
# cannot remove its folder. Each run therefore holds a lock on the file .owner
# in its folder for as long as it or any process it started lives, and first
# removes the folders whose lock nobody holds any more: never one of a run
# still going, nor one without the file. The benches' namespaces are swept
# by tools/testbench.sh the same way, here for every test.
sweep_folders() {
  local d fd
  for d in "${TMPDIR:-/tmp}"/console-test.*; do
    [ -f "$d/.owner" ] || continue
    exec {fd}<"$d/.owner" || continue
    flock -n "$fd" && rm -rf "$d" 2>/dev/null
    exec {fd}<&-
  done
}
sweep_folders
if [ "$hosts" = 0 ] && [ "$(id -u)" = 0 ]; then
  "$here/testbench.sh" --sweep
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/console-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
# Locked before it takes the name a sweep looks at.
exec {ownerfd}>"$tmp/.owner.new"
flock -n "$ownerfd"
mv "$tmp/.owner.new" "$tmp/.owner"
mkdir -p "$tmp/home/Desktop" "$tmp/data" "$tmp/config" "$tmp/cache" "$tmp/runtime"
chmod 700 "$tmp/runtime"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" \
       XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/runtime" \
       XDG_DESKTOP_DIR="$tmp/home/Desktop" TEST_TMPDIR="$tmp"
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY

if [ "$hosts" -gt 0 ]; then
  cmd=("$here/testbench.sh" "$hosts" -- "$@")
elif [ "$netns" = 1 ]; then
  cmd=(unshare --net -- bash -c 'ip link set lo up && exec "$@"' run-test "$@")
else
  cmd=("$@")
fi

out="$tmp/output.txt"
"${cmd[@]}" 2>&1 | tee "$out"
rc=${PIPESTATUS[0]}

if [ "$rc" != 0 ]; then
  echo "run-test: FAILED (exit code $rc)"
  exit 1
fi
if [ "$plain" = 0 ]; then
  totals=$(grep -E '^Totals: [0-9]+ passed, [0-9]+ failed' "$out" | tail -n 1)
  if [ -z "$totals" ]; then
    echo "run-test: FAILED (no QtTest totals line: the test ended early)"
    exit 1
  fi
  if ! grep -qE '^Totals: [0-9]+ passed, 0 failed' <<<"$totals"; then
    echo "run-test: FAILED ($totals)"
    exit 1
  fi
fi
exit 0
