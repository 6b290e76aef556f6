#!/usr/bin/env bash
# The native build and its test suites, then the release tar.gz and the
# Debian package (kvzbase64plugin_<version>_<arch>.deb). The tests
# of the 32-bit limits (gigabytes of memory each) run last, holding
# build/limits.lock, so that no other step's limits tests (aarch64, in the
# background lane) run at the same time.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
cmake --workflow --preset quick
mkdir -p build
flock build/limits.lock ctest --preset native -L limits
cpack --preset native
