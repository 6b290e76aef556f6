#!/usr/bin/env bash
# The 64-bit Windows DLL, built with MinGW-w64 (x86-64) and tested under
# wine64 in a win64 prefix of the build tree's own (the CTest fixture
# wine_prefix boots it): the Win64 builds of the test programs run under
# wine64, the checks of the DLL's tables and of the release zip run natively.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --workflow --preset win64
