#!/usr/bin/env bash
# A bench of N hosts on one machine, for tests of what crosses a network.
#
#   tools/testbench.sh N [-e K CMD]... -- MAIN-CMD [ARGS...]
#
# Makes N network namespaces joined by a bridge that lives in a hub namespace
# of its own, so nothing is ever added to the namespace the script runs in.
# Host k has address 192.0.2.k/24 (broadcast 192.0.2.255) and loopback; no
# route leads anywhere else. "-e K CMD" starts CMD (a shell command) in the
# background on host K; MAIN-CMD runs on host 1 and its exit code is the
# script's. Names are unique per run, and everything (processes, links and
# namespaces) is removed when the script ends, fails or is interrupted.
#
# Exported to every command: TESTBENCH_HOSTS=N, TESTBENCH_NETNS_k (the
# namespace of host k, for `ip netns exec`), TESTBENCH_ADDR_k,
# TESTBENCH_BROADCAST.
#
# A run killed outright (SIGKILL, as ctest ends a test at its time limit)
# cannot remove its namespaces. Each bench therefore holds a lock, in $owners,
# for as long as it or any process it started lives; every bench first
# removes the namespaces of the benches whose lock nobody holds any more, and
# never those of one still running. That sweep alone:
#
#   tools/testbench.sh --sweep
set -euo pipefail

owners=/run/console-testbench

# Kills what still runs in namespace $1 and removes it.
remove_namespace() {
  local pids
  pids=$(ip netns pids "$1" 2>/dev/null || true)
  [ -n "$pids" ] && kill -KILL $pids 2>/dev/null || true
  ip netns del "$1" 2>/dev/null || true
}

# Removes the namespaces of every bench whose owner is gone: its lock file is
# there and no process holds the lock. Namespaces without a lock file (a
# bench made by an older script, or by hand) are never touched.
# One sweep at a time, under the lock of the file .sweep, which a test also
# takes to look at what a killed bench left before any sweep removes it.
sweep() {
  local lock tag fd ns guard
  [ -d "$owners" ] || return 0
  exec {guard}>>"$owners/.sweep"
  if ! flock -w 60 "$guard"; then
    exec {guard}>&-
    return 0
  fi
  for lock in "$owners"/*.lock; do
    [ -e "$lock" ] || continue
    tag=$(basename "$lock" .lock)
    exec {fd}<"$lock" || continue
    if flock -n "$fd"; then
      for ns in $(ip netns list 2>/dev/null | awk '{print $1}' | grep -E "^${tag}(hub|h[0-9]+)\$" || true); do
        remove_namespace "$ns"
      done
      rm -f "$lock"
    fi
    exec {fd}<&-
  done
  exec {guard}>&-
}

usage() { echo "usage: $0 N [-e K CMD]... -- CMD [ARGS...] | --sweep" >&2; exit 2; }
[ $# -ge 1 ] || usage
if [ "$1" = --sweep ]; then
  [ "$(id -u)" = 0 ] || { echo "testbench: needs root (network namespaces)" >&2; exit 2; }
  sweep
  exit 0
fi
n=$1; shift
[[ "$n" =~ ^[0-9]+$ ]] && [ "$n" -ge 1 ] && [ "$n" -le 200 ] || usage

declare -a extra_host=() extra_cmd=()
while [ $# -gt 0 ]; do
  case "$1" in
    -e) [ $# -ge 3 ] || usage; extra_host+=("$2"); extra_cmd+=("$3"); shift 3 ;;
    --) shift; break ;;
    *) usage ;;
  esac
done
[ $# -ge 1 ] || usage

if [ "$(id -u)" != 0 ]; then
  echo "testbench: needs root (network namespaces)" >&2
  exit 2
fi

sweep

tag="tb$$x$RANDOM"
hub="${tag}hub"
declare -a hosts=()
for ((k = 1; k <= n; k++)); do hosts+=("${tag}h$k"); done

lock=
cleanup() {
  local rc=$?
  trap - EXIT INT TERM HUP
  for ns in "${hosts[@]}" "$hub"; do
    if ip netns list 2>/dev/null | grep -qw "$ns"; then
      local pids
      pids=$(ip netns pids "$ns" 2>/dev/null || true)
      [ -n "$pids" ] && kill -TERM $pids 2>/dev/null || true
    fi
  done
  sleep 0.2
  for ns in "${hosts[@]}" "$hub"; do
    if ip netns list 2>/dev/null | grep -qw "$ns"; then
      remove_namespace "$ns"
    fi
  done
  [ -z "$lock" ] || rm -f "$lock"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# The lock is taken before its file gets the name a sweep looks at, and
# before any namespace is made; every process started here inherits it.
mkdir -p "$owners"
lock=$(mktemp "$owners/.new.XXXXXX")
exec {lockfd}>>"$lock"
flock -n "$lockfd"
mv "$lock" "$owners/$tag.lock"
lock=$owners/$tag.lock

ip netns add "$hub"
ip -n "$hub" link set lo up
ip -n "$hub" link add br0 type bridge
ip -n "$hub" link set br0 up
export TESTBENCH_HOSTS=$n TESTBENCH_BROADCAST=192.0.2.255
for ((k = 1; k <= n; k++)); do
  ns=${hosts[$((k - 1))]}
  ip netns add "$ns"
  ip -n "$ns" link set lo up
  # Both ends are made inside the hub, then one moves to the host.
  ip -n "$hub" link add "p$k" type veth peer name eth0 netns "$ns"
  ip -n "$hub" link set "p$k" master br0 up
  ip -n "$ns" addr add "192.0.2.$k/24" broadcast 192.0.2.255 dev eth0
  ip -n "$ns" link set eth0 up
  export "TESTBENCH_NETNS_$k=$ns" "TESTBENCH_ADDR_$k=192.0.2.$k"
done

for i in "${!extra_host[@]}"; do
  k=${extra_host[$i]}
  [ "$k" -ge 1 ] && [ "$k" -le "$n" ] || { echo "testbench: no host $k" >&2; exit 2; }
  ip netns exec "${hosts[$((k - 1))]}" bash -c "${extra_cmd[$i]}" &
done

# Run in the background and wait, so a signal to this script is handled at
# once rather than after the command ends.
set +e
ip netns exec "${hosts[0]}" "$@" &
main=$!
wait "$main"
rc=$?
set -e
exit "$rc"
