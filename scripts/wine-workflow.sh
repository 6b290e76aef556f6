#!/usr/bin/env bash
# wine-workflow.sh <preset> <win32|win64>: a Windows preset's workflow
# (configure, build, test under wine, package), in a fresh wine prefix of the
# build directory's own. Used by the win32 and win64 CI steps.
#
# The prefix is booted once and one wine server (and the services wineboot
# starts) is kept alive for all the short test programs, so that a test pays
# only for starting its own process. Wine's crash debugger is off: a death
# test's crashing child then ends at once instead of waiting for winedbg.
# wineboot's output goes to /dev/null so that the services it leaves running
# hold no pipe of the caller's open.
#
# Under load wine now and then crashes a test program while it exits, after
# the test has passed: the tests that failed are run once more, and the step
# fails if any fails again. The first failures stay in the log.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
preset="${1:?usage: wine-workflow.sh <preset> <win32|win64>}"
arch="${2:?usage: wine-workflow.sh <preset> <win32|win64>}"

case "$arch" in
  win32) loader=wine ;;
  win64) loader=/usr/lib/wine/wine64; [ -x "$loader" ] || loader=wine64 ;;
  *) echo "wine-workflow: unknown wine architecture $arch" >&2; exit 2 ;;
esac

build="$root/build/$preset"
# The prefix and settings the toolchain's emulator line gives every test.
export WINEPREFIX="$build/wineprefix" WINEARCH="$arch" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winedbg.exe=d"

[ -d "$WINEPREFIX" ] && { wineserver -k 2>/dev/null || true; }   # a server left by an aborted run
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
"$loader" wineboot -i </dev/null >/dev/null 2>&1

cmake --preset "$preset"
cmake --build --preset "$preset"
if ! ctest --preset "$preset"; then
  echo "=== $preset: the tests above that failed, once more"
  ctest --preset "$preset" --rerun-failed
fi
cpack --preset "$preset"
