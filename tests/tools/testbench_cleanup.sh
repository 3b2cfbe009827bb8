#!/usr/bin/env bash
# The bench leaves no namespace or process behind: after a normal end, after a
# failing command, and after an interrupt. A bench, or a test run, killed
# outright (as ctest ends a test at its time limit) leaves its namespaces or
# its folder behind: the next one removes them, and never those of a run
# still going.
set -uo pipefail
tools=$(cd "$(dirname "$0")/../.." && pwd)/tools
bench=$tools/testbench.sh
fail=0 pass=0
check_gone() {
  local what=$1 names=$2
  for ns in $names; do
    if ip netns list | grep -qw "$ns"; then
      echo "FAIL: $what left namespace $ns"; fail=$((fail + 1)); return
    fi
  done
  if pgrep -f "bench-marker-$$" >/dev/null; then
    echo "FAIL: $what left a process"; fail=$((fail + 1)); return
  fi
  echo "PASS: $what"; pass=$((pass + 1))
}
names_of() { tr ' ' '\n' <"$1" | grep -v '^$' | sed 's/h[0-9]*$/hub/' | sort -u; cat "$1"; }

out=$(mktemp)
"$bench" 3 -e 2 "exec -a bench-marker-$$ sleep 300" -- \
  bash -c 'echo "$TESTBENCH_NETNS_1 $TESTBENCH_NETNS_2 $TESTBENCH_NETNS_3"' >"$out"
check_gone "normal end" "$(names_of "$out")"

"$bench" 2 -- bash -c 'echo "$TESTBENCH_NETNS_1 $TESTBENCH_NETNS_2"; exit 7' >"$out"
rc=$?
[ "$rc" = 7 ] && echo "PASS: exit code passed through" && pass=$((pass + 1)) || { echo "FAIL: exit code $rc"; fail=$((fail + 1)); }
check_gone "failing command" "$(names_of "$out")"

"$bench" 2 -e 2 "exec -a bench-marker-$$ sleep 300" -- \
  bash -c 'echo "$TESTBENCH_NETNS_1 $TESTBENCH_NETNS_2"; exec sleep 300' >"$out" &
bpid=$!
for _ in $(seq 50); do [ -s "$out" ] && break; sleep 0.1; done
sleep 0.3
kill -TERM "$bpid"; wait "$bpid"
check_gone "termination" "$(names_of "$out")"
rm -f "$out"

ok() { echo "PASS: $1"; pass=$((pass + 1)); }
bad() { echo "FAIL: $1"; fail=$((fail + 1)); }
# Starts a command in a process group of its own, its output to file $1; waits
# until that file has a line. Prints the group's id.
start_group() {
  local file=$1; shift
  setsid "$@" >"$file" 2>/dev/null &
  local pid=$!
  for _ in $(seq 100); do [ -s "$file" ] && break; sleep 0.1; done
  sleep 0.3
  ps -o pgid= -p "$pid" | tr -d ' '
}
# Ends process group $1 with SIGTERM and waits until it is gone.
end_group() {
  kill -TERM -- "-$1"
  for _ in $(seq 100); do kill -0 -- "-$1" 2>/dev/null || return 0; sleep 0.1; done
}
groups=()
trap 'for g in "${groups[@]}"; do kill -KILL -- "-$g" 2>/dev/null; done' EXIT
all_there() { [ -n "$1" ] || return 1; for ns in $1; do ip netns list | grep -qw "$ns" || return 1; done; }
none_there() { [ -n "$1" ] || return 1; for ns in $1; do ! ip netns list | grep -qw "$ns" || return 1; done; }
# The lock file of the bench whose namespaces are named in $1.
lock_of() { echo "/run/console-testbench/$(echo "$1" | grep -o '^tb[0-9]*x[0-9]*' | head -n 1).lock"; }

# A bench that goes on running, and one killed with all its processes.
live=$(mktemp) killed=$(mktemp)
live_group=$(start_group "$live" "$bench" 2 -e 2 "exec -a bench-live-$$ sleep 300" -- \
  bash -c 'echo "$TESTBENCH_NETNS_1 $TESTBENCH_NETNS_2"; exec sleep 300')
killed_group=$(start_group "$killed" "$bench" 2 -e 2 "exec -a bench-marker-$$ sleep 300" -- \
  bash -c 'echo "$TESTBENCH_NETNS_1 $TESTBENCH_NETNS_2"; exec sleep 300')
groups+=("$live_group" "$killed_group")
# Tests that start meanwhile sweep too: they wait while this looks at what
# the killed bench left.
exec {hold}>>/run/console-testbench/.sweep
flock -w 120 "$hold"
kill -KILL -- "-$killed_group"
sleep 0.3
live_names=$(names_of "$live") killed_names=$(names_of "$killed")
if all_there "$killed_names" && [ -e "$(lock_of "$killed_names")" ]; then
  ok "a killed bench cannot remove its namespaces itself"
else
  bad "the killed bench's namespaces went before any sweep"
fi
exec {hold}>&-
"$bench" 1 -- true
if none_there "$killed_names" && [ ! -e "$(lock_of "$killed_names")" ]; then
  ok "the next bench removes a killed bench's namespaces"
else
  bad "the next bench left a killed bench's namespaces"
fi
if all_there "$live_names" && pgrep -f "bench-live-$$" >/dev/null; then
  ok "the next bench keeps a running bench's namespaces and processes"
else
  bad "the next bench removed a running bench's namespaces or processes"
fi
end_group "$live_group"
check_gone "a running bench ended after a sweep" "$live_names"
[ ! -e "$(lock_of "$live_names")" ] && ok "a running bench ended after a sweep removes its lock file" \
  || bad "a running bench ended after a sweep left its lock file"

# The same for a test run's folder, in a temporary folder of this run's own
# (a run that never took its folder's lock, as an older one, is not judged).
export TMPDIR
TMPDIR=$(mktemp -d)
legacy=$TMPDIR/console-test.legacy
mkdir "$legacy"
live_group=$(start_group "$live" "$tools/run-test.sh" --plain -- bash -c 'echo "$TEST_TMPDIR"; exec sleep 300')
killed_group=$(start_group "$killed" "$tools/run-test.sh" --plain -- bash -c 'echo "$TEST_TMPDIR"; exec sleep 300')
groups+=("$live_group" "$killed_group")
kill -KILL -- "-$killed_group"
sleep 0.3
live_dir=$(head -n 1 "$live") killed_dir=$(head -n 1 "$killed")
if [ -n "$killed_dir" ] && [ -d "$killed_dir" ]; then
  ok "a killed run cannot remove its folder itself"
else
  bad "the killed run's folder went before any sweep"
fi
"$tools/run-test.sh" --plain -- true >/dev/null
if [ ! -e "$killed_dir" ]; then
  ok "the next run removes a killed run's folder"
else
  bad "the next run left a killed run's folder"
fi
if [ -n "$live_dir" ] && [ -d "$live_dir/home" ] && [ -d "$legacy" ]; then
  ok "the next run keeps a running run's folder, and one it cannot judge"
else
  bad "the next run removed a running run's folder, or one it cannot judge"
fi
end_group "$live_group"
[ ! -e "$live_dir" ] && ok "a running run ended after a sweep removes its folder" \
  || bad "a running run ended after a sweep left its folder"
rm -rf "$TMPDIR" "$live" "$killed"

echo "$pass passed, $fail failed"
[ "$fail" = 0 ]
