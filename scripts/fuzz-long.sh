#!/usr/bin/env bash
# Runs every fuzzer for longer than CI does, one after the other:
#   bash scripts/fuzz-long.sh 1800      # half an hour per fuzzer
# The corpus each grows is kept in build/fuzz/corpus/ and reused next time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:?usage: fuzz-long.sh <seconds per fuzzer>}"
exec bash "$root/scripts/steps/50-fuzz.sh" "$seconds"
