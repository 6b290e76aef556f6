#!/usr/bin/env bash
# The native build and its test suites but the 32-bit limits (those run
# after every lane: 90-limits.sh), then the release tar.gz and the Debian
# package (kvzbase64plugin_<version>_<arch>.deb).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --workflow --preset quick
cpack --preset native
