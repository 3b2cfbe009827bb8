#!/usr/bin/env bash
# The policy-rc.d that keeps a package's service from starting during the
# set-up's install: placed for the install and removed after it, also when it
# fails or is stopped; one that a run killed by SIGKILL left behind is removed
# by the next run, and one that the set-up did not place is never touched.
# Runs the policy logic on a temporary path, with stand-ins for the install:
# never on the machine's own policy-rc.d, and never apt.
#
#   service_policy.sh tools/without-service-starts.sh
set -uo pipefail
helper=$1
fail=0 pass=0
work=$(mktemp -d "${TEST_TMPDIR:-${TMPDIR:-/tmp}}/service-policy.XXXXXX")
sleeper=
trap '[ -z "$sleeper" ] || kill "$sleeper" 2>/dev/null; rm -rf "$work"' EXIT
export POLICY_RC_D=$work/policy-rc.d
case $POLICY_RC_D in
  "$work"/*) ;;
  *) echo "service_policy: not a temporary path: $POLICY_RC_D"; exit 1 ;;
esac
mark='# placed by tools/setup.sh for the length of an install'
foreign=$'#!/bin/sh\n# the administrator\'s own\nexit 0\n'

ok() { echo "PASS: $1"; pass=$((pass + 1)); }
no() { echo "FAIL: $1: $2"; fail=$((fail + 1)); }

# The start time of a process, as the helper reads it.
start_of() { local s; s=$(cat "/proc/$1/stat"); read -ra f <<<"${s##*) }"; echo "${f[19]}"; }

# A stand-in install that records what policy it ran under: the file's mark
# line (or "none"), and whether running the file refuses (101).
cat >"$work/install" <<'EOF'
#!/bin/sh
{ grep '^# placed by' "$POLICY_RC_D" || echo none; } >"$(dirname "$POLICY_RC_D")/seen"
if [ -x "$POLICY_RC_D" ]; then "$POLICY_RC_D" tftpd-hpa start >/dev/null; echo $? >>"$(dirname "$POLICY_RC_D")/seen"; fi
exit "${1:-0}"
EOF
chmod 755 "$work/install"
seen() { cat "$work/seen" 2>/dev/null; }

# run EXPECTED-RC ARGS...: the helper with ARGS; says whether it ended so.
run() {
  local want=$1; shift
  rm -f "$work/seen"
  "$helper" "$@" 2>"$work/err"
  local rc=$?
  [ "$rc" = "$want" ] || { echo "  exit code $rc, not $want; said: $(cat "$work/err")"; return 1; }
}

# A dead process's id: its run can no longer be going.
sh -c 'exit 0' & dead=$!
wait "$dead"

# -- nothing there: placed, refusing, marked with this run; gone after ------
rm -f "$POLICY_RC_D"
if run 0 "$work/install" && [[ $(seen) == "$mark (run "*" started "*$')\n101' ]] && [ ! -e "$POLICY_RC_D" ]; then
  ok "placed for the install and removed after it"
else no "placed for the install and removed after it" "saw '$(seen)', file $(ls "$POLICY_RC_D" 2>&1)"; fi

if run 7 "$work/install" 7 && [ ! -e "$POLICY_RC_D" ]; then
  ok "a failed install: its exit code, and the file removed"
else no "a failed install: its exit code, and the file removed" "file $(ls "$POLICY_RC_D" 2>&1)"; fi

# -- one left behind by a stopped run: removed, and this run's placed -------
printf '#!/bin/sh\n%s (run %s started 1)\nexit 101\n' "$mark" "$dead" >"$POLICY_RC_D"
chmod 755 "$POLICY_RC_D"
if run 0 "$work/install" && [[ $(seen) == "$mark (run "*$'\n101' ]] \
   && [[ $(seen) != *"(run $dead started 1)"* ]] && [ ! -e "$POLICY_RC_D" ]; then
  ok "a marked file left behind is removed and replaced"
else no "a marked file left behind is removed and replaced" "saw '$(seen)', file $(ls "$POLICY_RC_D" 2>&1)"; fi

# -- someone else's: the install runs under it, and it stays as it was ------
for kind in plain marked-elsewhere link; do
  rm -f "$POLICY_RC_D" "$work/target"
  case $kind in
    plain) printf '%s' "$foreign" >"$POLICY_RC_D" ;;
    # The mark not as a line of its own is no mark.
    marked-elsewhere) printf '#!/bin/sh\necho "%s (run %s started 1)"\nexit 0\n' "$mark" "$dead" >"$POLICY_RC_D" ;;
    link) printf '#!/bin/sh\n%s (run %s started 1)\nexit 101\n' "$mark" "$dead" >"$work/target"
          ln -s "$work/target" "$POLICY_RC_D" ;;
  esac
  chmod 700 "$POLICY_RC_D"
  before=$(ls -l "$POLICY_RC_D"; cat "$POLICY_RC_D")
  if run 0 "$work/install" && [ "$(ls -l "$POLICY_RC_D"; cat "$POLICY_RC_D")" = "$before" ] \
     && grep -q "left as it is" "$work/err"; then
    ok "an unmarked file is left alone ($kind)"
  else no "an unmarked file is left alone ($kind)" "now $(ls -l "$POLICY_RC_D" 2>&1)"; fi
  if run 0 --tidy && [ "$(ls -l "$POLICY_RC_D"; cat "$POLICY_RC_D")" = "$before" ]; then
    ok "--tidy leaves an unmarked file alone ($kind)"
  else no "--tidy leaves an unmarked file alone ($kind)" "now $(ls -l "$POLICY_RC_D" 2>&1)"; fi
done
rm -f "$POLICY_RC_D" "$work/target"

# -- one whose run is still going: an install refuses, --tidy leaves it ----
sleep 300 & sleeper=$!
live="$mark (run $sleeper started $(start_of "$sleeper"))"
printf '#!/bin/sh\n%s\nexit 101\n' "$live" >"$POLICY_RC_D"
chmod 755 "$POLICY_RC_D"
if run 1 "$work/install" && [ -z "$(seen)" ] && grep -qxF "$live" "$POLICY_RC_D"; then
  ok "a running set-up's file: the install refuses and leaves it"
else no "a running set-up's file: the install refuses and leaves it" "saw '$(seen)'"; fi
if run 0 --tidy && grep -qxF "$live" "$POLICY_RC_D"; then
  ok "--tidy leaves a running set-up's file"
else no "--tidy leaves a running set-up's file" "file $(ls "$POLICY_RC_D" 2>&1)"; fi
kill "$sleeper"; wait "$sleeper" 2>/dev/null; sleeper=
rm -f "$POLICY_RC_D"

# -- stopped during the install ----------------------------------------------
# stop SIGNAL: starts a run whose install waits, stops the run and its
# install (one process group) with SIGNAL once the install runs; prints the
# mark line the install saw.
stop() {
  rm -f "$work/seen" "$work/waiting"
  setsid "$helper" sh -c '"$1" && touch "$2" && exec sleep 300' sh "$work/install" "$work/waiting" 2>/dev/null &
  local pid=$! i=0
  while [ ! -e "$work/waiting" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
  kill -"$1" -- -"$pid"
  wait "$pid" 2>/dev/null
  head -n 1 "$work/seen"
}

placed=$(stop TERM)
if [[ $placed == "$mark (run "* ]] && [ ! -e "$POLICY_RC_D" ]; then
  ok "stopped by SIGTERM during the install: removed"
else no "stopped by SIGTERM during the install: removed" "saw '$placed', file $(ls "$POLICY_RC_D" 2>&1)"; fi

placed=$(stop KILL)
if [[ $placed == "$mark (run "* ]] && [ "$(grep '^# placed by' "$POLICY_RC_D" 2>/dev/null)" = "$placed" ]; then
  ok "killed by SIGKILL during the install: the marked file stays"
else no "killed by SIGKILL during the install: the marked file stays" "saw '$placed', file $(ls "$POLICY_RC_D" 2>&1)"; fi
if run 0 "$work/install" && [[ $(seen) == "$mark (run "*$'\n101' ]] && [ "$(head -n 1 "$work/seen")" != "$placed" ] \
   && [ ! -e "$POLICY_RC_D" ]; then
  ok "the next run removes what the killed one left and places its own"
else no "the next run removes what the killed one left and places its own" "saw '$(seen)'"; fi

placed=$(stop KILL)
if [ -e "$POLICY_RC_D" ] && run 0 --tidy && [ ! -e "$POLICY_RC_D" ] && grep -q "left behind" "$work/err"; then
  ok "--tidy removes what a killed run left"
else no "--tidy removes what a killed run left" "file $(ls "$POLICY_RC_D" 2>&1)"; fi

echo "service_policy: $pass passed, $fail failed"
[ "$fail" = 0 ] && [ "$pass" -gt 0 ]
