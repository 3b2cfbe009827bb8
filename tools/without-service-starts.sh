#!/usr/bin/env bash
# Runs CMD, a package install, with a policy-rc.d in place that refuses every
# service start (exit 101), and removes that file again however CMD ends;
# exits with CMD's exit code. tools/setup.sh runs its installs of packages
# that come with a service through it, as root.
#
#   tools/without-service-starts.sh CMD [ARGS...]
#   tools/without-service-starts.sh --tidy
#
# The file carries a line that names the run that placed it (its process id
# and start time). A run killed before it could remove its file (SIGKILL, a
# stopped machine) leaves it behind, refusing every service start on the
# machine: the next run finds that run gone, removes the file and places its
# own; --tidy only removes such a file (exit code 3 when it may not), which
# tools/setup.sh asks for whatever it installs. A policy-rc.d without that
# line was placed by someone else and is left as it is (CMD runs under it);
# one whose run is still going makes an install refuse, as that run removes
# the file when its own install ends.
# POLICY_RC_D names another path than /usr/sbin/policy-rc.d (for the tests).
set -uo pipefail
[ $# -gt 0 ] || { echo "usage: tools/without-service-starts.sh CMD [ARGS...] | --tidy" >&2; exit 2; }
policy=${POLICY_RC_D:-/usr/sbin/policy-rc.d}
mark_re='^# placed by tools/setup\.sh for the length of an install \(run ([0-9]+) started ([0-9]+)\)$'

# The start time of process $1 (clock ticks since boot); nothing when no such
# process runs. With the process id it names one run: ids are reused.
started() {
  local stat fields
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  # The name, in parentheses, may hold blanks; the fields after it start at
  # the third, and the start time is the 22nd.
  read -ra fields <<<"${stat##*) }"
  echo "${fields[19]}"
}

# "PID START" of the run that placed the file at $policy; nothing when the
# file is not one a run placed.
owner() {
  local line
  [ -f "$policy" ] && [ ! -L "$policy" ] || return 0
  while IFS= read -r line; do
    if [[ $line =~ $mark_re ]]; then
      echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
      return 0
    fi
  done < <(head -n 5 "$policy")
}

me="$$ $(started $$)"
# Without /proc no run can be told alive: 0 names this one all the same.
[ -n "${me#* }" ] || me="$$ 0"
placed=0
remove_ours() {
  if [ $placed = 1 ] && [ "$(owner)" = "$me" ]; then
    rm -f "$policy"
  fi
  placed=0
}

# Removes the file a stopped run left behind. 0: there is none (now), 1: the
# run that placed the file is still going, 2: the file is someone else's, 3:
# the file may not be removed.
tidy() {
  local found
  [ -e "$policy" ] || [ -L "$policy" ] || return 0
  found=$(owner)
  [ -n "$found" ] || return 2
  [ "$(started "${found% *}")" != "${found#* }" ] || return 1
  [ -w "$(dirname "$policy")" ] || return 3
  rm -f "$policy" || return 3
  echo "setup: removed $policy, left behind by a set-up that was stopped during its install" >&2
}

tidied=0
tidy || tidied=$?
if [ "$1" = --tidy ]; then
  if [ $tidied = 3 ]; then
    # Not root: the caller asks again as root.
    [ "$(id -u)" != 0 ] || echo "setup: cannot remove $policy, left behind by a set-up that was stopped" >&2
    exit 3
  fi
  exit 0
fi
case $tidied in
  1)
    echo "setup: another set-up (process $(owner | cut -d' ' -f1)) is installing with $policy in place; try again once it has ended" >&2
    exit 1 ;;
  2) echo "setup: $policy is there already; it is left as it is" >&2 ;;
  3) echo "setup: cannot remove $policy, left behind by a set-up that was stopped" >&2; exit 1 ;;
esac
if [ ! -e "$policy" ] && [ ! -L "$policy" ]; then
  trap remove_ours EXIT
  trap 'exit 130' INT TERM HUP
  placed=1
  # -C: never overwrite one that appeared meanwhile. Made executable only
  # once it is whole: invoke-rc.d ignores one that is not.
  if ! (set -C; printf '#!/bin/sh\n# placed by tools/setup.sh for the length of an install (run %s started %s)\nexit 101\n' \
          "${me% *}" "${me#* }" > "$policy") 2>/dev/null; then
    placed=0
    echo "setup: cannot place $policy" >&2
    exit 1
  fi
  chmod 755 "$policy" || { echo "setup: cannot make $policy executable" >&2; exit 1; }
fi
"$@"
rc=$?
remove_ours
exit $rc
