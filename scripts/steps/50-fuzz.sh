#!/usr/bin/env bash
# ci-lane: background
# Builds the fuzzers (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer over every library they reach) in build/fuzz and
# runs each for a bounded time from its seed corpus. Any finding fails the
# step; the input that caused it is left in build/fuzz/findings/.
# Usage: 50-fuzz.sh [seconds per fuzzer, default 60]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-${KVZ_FUZZ_SECONDS:-60}}"
build="$root/build/fuzz"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g"

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVZ_BUILD_TESTS=OFF -DKVZ_BUILD_FUZZERS=ON \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$build" --target kvz_fuzzers -j 4

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$build/findings"
for fuzzer in decode_fuzzer decode_observed_fuzzer encode_fuzzer plugin_fuzzer; do
  # New inputs go to a scratch corpus; the seeds in the tree stay as they are.
  work="$build/corpus/$fuzzer"
  mkdir -p "$work"
  echo "--- $fuzzer: ${seconds} s"
  "$build/fuzz/$fuzzer" -max_total_time="$seconds" -max_len=8192 -timeout=30 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$fuzzer-" \
    "$work" "$root/fuzz/corpus/$fuzzer" 2>"$build/$fuzzer.log" || {
      tail -n 60 "$build/$fuzzer.log"
      echo "$fuzzer: finding, input saved under $build/findings/" >&2
      exit 1
    }
  grep -E '^stat::number_of_executed_units|^Done' "$build/$fuzzer.log" || true
done
