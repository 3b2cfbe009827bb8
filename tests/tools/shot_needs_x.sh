#!/usr/bin/env bash
# The picture tools refuse to draw anywhere but on an X server: offscreen, the
# console's text comes out far too small, so the pictures would lie. Each
# refusal comes before any picture is written, with exit code 2 and a message
# that says what to do.
#
#   shot_needs_x.sh TOOL...
set -uo pipefail
fail=0 pass=0
work=$(mktemp -d "${TMPDIR:-/tmp}/shot-needs-x.XXXXXX")
trap 'rm -rf "$work"' EXIT

# expect NAME PATTERN CMD...: CMD exits 2, says PATTERN and how to give it an
# X server, and leaves no picture behind.
expect() {
  local name=$1 pattern=$2; shift 2
  rm -f "$work"/out* "$work/err"
  (cd "$work" && "$@" "$work/out" 2>"$work/err" >/dev/null)
  local rc=$?
  if [ "$rc" != 2 ]; then
    echo "FAIL: $name: exit code $rc"; fail=$((fail + 1))
  elif ! grep -qF -- "$pattern" "$work/err" || ! grep -qF "xvfb-run" "$work/err"; then
    echo "FAIL: $name: message"; sed 's/^/  /' "$work/err"; fail=$((fail + 1))
  elif compgen -G "$work/out*" >/dev/null; then
    echo "FAIL: $name: wrote $(ls "$work" | grep '^out')"; fail=$((fail + 1))
  else
    echo "PASS: $name"; pass=$((pass + 1))
  fi
}

for tool in "$@"; do
  t=$(basename "$tool")
  expect "$t offscreen" "refuses the \"offscreen\" platform" \
    env QT_QPA_PLATFORM=offscreen DISPLAY=:0 "$tool"
  expect "$t without DISPLAY" "DISPLAY is not set" \
    env -u QT_QPA_PLATFORM -u DISPLAY "$tool"
  # A platform named on the command line is seen once the application exists.
  expect "$t -platform offscreen" "refuses the \"offscreen\" platform" \
    env -u QT_QPA_PLATFORM DISPLAY=:0 "$tool" -platform offscreen
done
echo "shot_needs_x: $pass passed, $fail failed"
[ "$fail" = 0 ] && [ "$pass" -gt 0 ]
