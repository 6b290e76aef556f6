#!/usr/bin/env bash
# The stand-in host's own tests and the binding tests again, with the
# plug-in, the stand-in and the tests built under AddressSanitizer and
# UndefinedBehaviorSanitizer: a leak, an overrun or undefined behaviour in the
# plug-in fails the run even where the guarded strings cannot see it.
set -euo pipefail
build=build/sanitized
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVZ_BUILD_TESTS=ON \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build "$build" -j 2 --target standin_tests binding_tests
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1
"$build/tests/standin/standin_tests"
"$build/tests/binding/binding_tests"
