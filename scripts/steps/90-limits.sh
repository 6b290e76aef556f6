#!/usr/bin/env bash
# ci-lane: last
# The tests of the 32-bit limits (gigabytes of memory each, one at a time)
# of every 64-bit Linux build the other steps made: run once both lanes are
# done, so that nothing else runs beside them.
set -euo pipefail
cd "$(dirname "$0")/../.."
for preset in native asan aarch64; do
  if [ -f "build/$preset/CTestTestfile.cmake" ]; then
    echo "--- limits: $preset"
    ctest --preset "$preset-limits"
  fi
done
