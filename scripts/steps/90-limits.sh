#!/usr/bin/env bash
# The tests of the 32-bit limits (up to 10 GB of memory each, one at a time)
# of every 64-bit Linux tree the other steps made: test presets limits
# (native), asan-limits and aarch64-limits. CI runs this step last, with
# nothing beside it (scripts/steps/CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")/../.."
for tree in native asan aarch64; do
  if [ -f "build/$tree/CTestTestfile.cmake" ]; then
    preset="$tree-limits"
    [ "$tree" = native ] && preset=limits
    echo "--- limits: $tree (ctest --preset $preset)"
    ctest --preset "$preset"
  fi
done
