#!/usr/bin/env bash
# Runs every fuzzer for longer than CI does, one after the other:
#   bash scripts/fuzz-long.sh 1800      # half an hour per fuzzer
# The corpus each grows is kept in build/fuzz/fuzz/corpus/ and reused next
# time; the next `cmake --workflow --preset fuzz` is back to the preset's 60 s.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:?usage: fuzz-long.sh <seconds per fuzzer>}"
cmake --preset fuzz -DKVZ_FUZZ_SECONDS="$seconds"
cmake --build --preset fuzz
ctest --preset fuzz
