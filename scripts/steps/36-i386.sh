#!/usr/bin/env bash
# Linux on 32-bit x86 (workflow i386): the i686-linux-gnu cross build with
# the SSE2 baseline and every x86 set, every suite run on this machine
# through multiarch, the release tar.gz.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --workflow --preset i386
