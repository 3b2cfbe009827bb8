#!/usr/bin/env bash
# The bench leaves no namespace or process behind: after a normal end, after a
# failing command, and after an interrupt.
set -uo pipefail
bench=$(cd "$(dirname "$0")/../.." && pwd)/tools/testbench.sh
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
echo "$pass passed, $fail failed"
[ "$fail" = 0 ]
