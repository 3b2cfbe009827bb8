#!/usr/bin/env bash
# Installs the Debian 12 packages of the named sets, and only those; does
# nothing when they are all there.
#
#   tools/setup.sh console    building and running the console (run-console.sh)
#   tools/setup.sh tests      the console's set and what building and running
#                             every test and benchmark adds (run-tests.sh)
#   tools/setup.sh pictures   the icon renderer and the screenshot tools' X
#                             server (tools/icons, tools/*shot)
#   tools/setup.sh bench      the benchmarks' outside peers (setup-bench.sh)
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: tools/setup.sh console|tests|pictures|bench ..." >&2; exit 2; }
packages=(
  build-essential cmake pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite libsqlite3-dev zlib1g-dev
  fonts-liberation
)
# Google Benchmark for bench/ (built with the tests); ip and unshare for the
# tests' private network namespaces; clang with its libFuzzer and sanitizer
# runtime for the fuzz targets that the tests build and run.
test_packages=(libbenchmark-dev iproute2 util-linux clang libclang-rt-14-dev)
picture_packages=(xvfb xauth imagemagick librsvg2-bin)
# tftp-hpa's client and server, beside which bench_transfer measures the
# console's upload. Installing the server starts a system service.
bench_packages=(tftp-hpa tftpd-hpa)

wanted=()
for set in "$@"; do
  case "$set" in
    console) wanted+=("${packages[@]}") ;;
    tests) wanted+=("${packages[@]}" "${test_packages[@]}") ;;
    pictures) wanted+=("${picture_packages[@]}") ;;
    bench) wanted+=("${bench_packages[@]}") ;;
    *) echo "setup: unknown set $set (console, tests, pictures or bench)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
bench_asked=0
[[ " ${wanted[*]} " == *" tftpd-hpa "* ]] && bench_asked=1
sudo=""
[ "$(id -u)" = 0 ] || sudo="sudo"
here=$(cd "$(dirname "$0")" && pwd)
# A policy-rc.d that a set-up killed during an install left behind refuses
# every service start on the machine: the next set-up removes it, whatever it
# installs (asking for root only when there is one).
"$here/without-service-starts.sh" --tidy || $sudo "$here/without-service-starts.sh" --tidy
[ ${#missing[@]} -eq 0 ] && [ $bench_asked = 0 ] && exit 0

# tftpd-hpa is only a benchmark peer, started by hand inside the bench: its
# package's service must never run. Its install runs with a policy-rc.d in
# place that refuses every start, removed again however the install ends and,
# after a run killed during it, by the next run (without-service-starts.sh);
# one that someone else placed is left as it is.
install_without_starting() {
  $sudo env DEBIAN_FRONTEND=noninteractive "$here/without-service-starts.sh" \
    apt-get install -y -qq --no-install-recommends "$@"
}
# Stopped and kept from starting at boot, whether it was installed just now
# or before.
keep_tftpd_down() {
  dpkg-query -W -f='${Status}' tftpd-hpa 2>/dev/null | grep -q "install ok installed" || return 0
  if command -v systemctl >/dev/null && [ -d /run/systemd/system ]; then
    $sudo systemctl disable --now tftpd-hpa || true
  elif [ -x /etc/init.d/tftpd-hpa ]; then
    $sudo /etc/init.d/tftpd-hpa stop || true
    if command -v update-rc.d >/dev/null; then
      $sudo update-rc.d tftpd-hpa disable || true
    fi
  fi
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  plain=() held=()
  for p in "${missing[@]}"; do
    if [ "$p" = tftpd-hpa ]; then held+=("$p"); else plain+=("$p"); fi
  done
  [ ${#plain[@]} -eq 0 ] ||
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${plain[@]}"
  [ ${#held[@]} -eq 0 ] || install_without_starting "${held[@]}"
fi
[ $bench_asked = 0 ] || keep_tftpd_down
