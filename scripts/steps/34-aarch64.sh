#!/usr/bin/env bash
# ci-lane: background
# Linux on ARM64: the aarch64-linux-gnu cross build, every suite run under
# qemu-aarch64 (the toolchain's emulator), the release tar.gz; then the
# self-timed codec benchmark, built for ARM64 and run once under qemu as a
# smoke test: figures under emulation say nothing of speed. The tests of the
# 32-bit limits (gigabytes of memory each) hold build/limits.lock, so that
# they never run beside the native ones.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"

cmake --preset aarch64
cmake --build --preset aarch64
ctest --preset aarch64 -LE limits
mkdir -p build
flock build/limits.lock ctest --preset aarch64 -L limits
cpack --preset aarch64

# The benchmark is built by the project's own build, as for every target.
out="$root/build/bench-aarch64"
cmake --preset aarch64 -B "$out" -DKVZ_BUILD_TESTS=OFF -DKVZ_BUILD_BENCH=ON >/dev/null
cmake --build "$out" --target kvz_standalone_bench
timeout 600 qemu-aarch64 -L /usr/aarch64-linux-gnu "$out/bench/kvz_standalone_bench" | tee "$out/smoke.txt"
grep -q '^memcpy' "$out/smoke.txt"
