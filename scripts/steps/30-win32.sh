#!/usr/bin/env bash
# The 32-bit Windows DLL, built with MinGW-w64 and tested under wine: the
# Win32 builds of the test programs run under wine, the checks of the DLL's
# tables and of the release zip run natively.
#
# Each run starts a fresh wine prefix in the build directory, boots it once
# and keeps one wine server alive for all the short test programs, so that a
# test pays only for starting its own process.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"

build="$root/build/win32"
export WINEPREFIX="$build/wineprefix"   # the same prefix as the win32 preset's environment
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

mkdir -p "$build"
rm -rf "$WINEPREFIX"
wineboot -i
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT

cmake --workflow --preset win32
