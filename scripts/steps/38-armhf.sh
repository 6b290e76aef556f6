#!/usr/bin/env bash
# Linux on 32-bit ARM (workflow armhf): the arm-linux-gnueabihf cross
# build, every suite under qemu-arm (whose processor has NEON: the NEON set
# runs them, the portable set through the tests' set seam), the release
# tar.gz.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --workflow --preset armhf
