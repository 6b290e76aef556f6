#!/usr/bin/env bash
# Installs, from Debian's packages, what the benchmarks need and this machine
# lacks (the list is scripts/deps/bench.txt). Needs root or sudo only when
# something is missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
want=()
while read -r pkg _; do
  case "$pkg" in ''|'#'*) continue ;; esac
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    want+=("$pkg")
  fi
done < "$root/scripts/deps/bench.txt"
if [ ${#want[@]} -eq 0 ]; then
  exit 0
fi
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "bench/setup.sh: installing ${want[*]}"
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${want[@]}"
