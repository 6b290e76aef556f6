#!/usr/bin/env bash
# The fuzzers (preset fuzz: clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer over every library they reach), built in
# build/fuzz and each run as a CTest test for KVZ_FUZZ_SECONDS (60) from its
# seed corpus (fuzz/CMakeLists.txt). Any finding fails the step; the input
# that caused it is left in build/fuzz/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --workflow --preset fuzz
