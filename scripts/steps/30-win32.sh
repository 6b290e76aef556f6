#!/usr/bin/env bash
# The 32-bit Windows DLL, built with MinGW-w64 and tested under wine: the
# Win32 builds of the test programs run under wine, the checks of the DLL's
# tables and of the release zip run natively.
#
# Each run starts a fresh wine prefix in the build directory, boots it once
# and keeps one wine server (and the services wineboot starts) alive for all
# the short test programs, so that a test pays only for starting its own
# process. Wine's crash debugger is off: a death test's crashing child then
# ends at once instead of waiting for winedbg. wineboot's output goes to
# /dev/null so that the services it leaves running hold no pipe of the
# caller's open.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"

build="$root/build/win32"
# The prefix and settings the toolchain's emulator line gives every test.
export WINEPREFIX="$build/wineprefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winedbg.exe=d"

[ -d "$WINEPREFIX" ] && { wineserver -k 2>/dev/null || true; }   # a server left by an aborted run
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot -i </dev/null >/dev/null 2>&1

cmake --workflow --preset win32
