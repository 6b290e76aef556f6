#!/usr/bin/env bash
# ci-lane: background
# Linux on ARM64 (workflow aarch64): the aarch64-linux-gnu cross build,
# every suite but the 32-bit limits (90-limits.sh) under qemu-aarch64, the
# release tar.gz; then the self-timed codec benchmark (workflow
# aarch64-bench), run once under qemu as a smoke test: figures under
# emulation say nothing of speed.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
cmake --workflow --preset aarch64
cmake --workflow --preset aarch64-bench
timeout 600 qemu-aarch64 -L /usr/aarch64-linux-gnu build/aarch64-bench/bench/kvz_standalone_bench | tee build/aarch64-bench/smoke.txt
grep -q '^memcpy' build/aarch64-bench/smoke.txt
