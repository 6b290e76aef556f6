#!/usr/bin/env bash
# The native build and its test suites but the 32-bit limits (those run
# last: 90-limits.sh), then the release tar.gz and the Debian package
# (kvzbase64plugin_<version>_<arch>.deb): workflow native.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --workflow --preset native
