#!/usr/bin/env bash
# Installs what running the benchmarks needs beyond the test build: the test
# set (Google Benchmark, namespaces) and tftp-hpa's client and server, the
# peers bench_transfer compares the console's upload with. The server's
# package comes with a system service, which is kept from starting during the
# install and left stopped and disabled (the benchmark runs its own copy in
# the foreground, on the bench only).
set -euo pipefail
exec "$(dirname "$0")/setup.sh" tests bench
