#!/usr/bin/env bash
# Installs what building, running and testing the console needs on Debian 12.
# Does nothing when everything is already there.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite libsqlite3-dev zlib1g-dev
  libbenchmark-dev
  iproute2 util-linux
  fonts-liberation
  xvfb xauth imagemagick librsvg2-bin
  tftp-hpa tftpd-hpa
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" = 0 ] || sudo="sudo"
echo "setup: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
# tftpd-hpa is only a benchmark peer started by hand inside a namespace.
if command -v systemctl >/dev/null && systemctl is-active --quiet tftpd-hpa 2>/dev/null; then
  $sudo systemctl stop tftpd-hpa || true
  $sudo systemctl disable tftpd-hpa || true
fi
