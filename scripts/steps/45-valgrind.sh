#!/usr/bin/env bash
# The binding, fault and kernel tests of the native build under valgrind's memcheck:
# any invalid read or write, use of uninitialised memory, or definite or
# indirect leak fails the step.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
cmake --preset native >/dev/null
cmake --build --preset native

programs=()
for suite in binding faults kernels; do
  dir="build/native/tests/$suite"
  [ -d "$dir" ] || continue
  while IFS= read -r program; do programs+=("$program"); done \
    < <(find "$dir" -maxdepth 1 -type f -executable -name '*_tests' | sort)
done
if [ ${#programs[@]} -eq 0 ]; then
  echo "45-valgrind: no test programs found" >&2
  exit 1
fi

for program in "${programs[@]}"; do
  echo "--- valgrind ${program#build/native/}"
  valgrind --quiet --tool=memcheck --error-exitcode=97 \
    --leak-check=full --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
    --track-origins=yes "$program" --gtest_brief=1
done
