#!/usr/bin/env bash
# Installs, from Debian's packages, what the benchmarks need and this machine
# lacks (the list is scripts/deps/bench.txt). Needs root or sudo only when
# something is missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exec bash "$root/scripts/install-deps.sh" bench
