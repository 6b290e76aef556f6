#!/usr/bin/env bash
# Linux on ARM64 (workflow aarch64): the aarch64-linux-gnu cross build,
# every suite but the 32-bit limits (90-limits.sh) under qemu-aarch64, the
# self-timed codec benchmark run once among them as a smoke test (figures
# under emulation say nothing of speed), the release tar.gz.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --workflow --preset aarch64
