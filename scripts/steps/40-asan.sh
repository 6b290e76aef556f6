#!/usr/bin/env bash
# The whole test suite, plug-in included, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (preset asan, build/asan). Any report stops the
# test that made it. The tests run holding build/limits.lock: the limits
# tests among them take gigabytes, and no other step's may run beside them.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
cmake --preset asan
cmake --build --preset asan
mkdir -p build
flock build/limits.lock ctest --preset asan
