#!/usr/bin/env bash
# The 32-bit Windows DLL, built with MinGW-w64 (i686) and tested under wine
# in a win32 prefix of the build tree's own (the CTest fixture wine_prefix
# boots it): the Win32 builds of the test programs run under wine, the
# checks of the DLL's tables and of the release zip run natively.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --workflow --preset win32
