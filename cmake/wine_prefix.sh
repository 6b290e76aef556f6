#!/bin/sh
# wine_prefix.sh boot|stop <wine loader>: the wine prefix of a Windows build's
# tests, run as the CTest fixture `wine_prefix` (tests/CMakeLists.txt) with
# the environment of the build's emulator line (WINEPREFIX, WINEARCH, ...).
#
#   boot  stops a server left by an aborted run, starts one wine server that
#         stays until `stop` (-p), and boots the prefix with wineboot, so that
#         each test pays only for starting its own process;
#   stop  stops that server and the services wineboot started.
#
# Every output goes to /dev/null or a log in the prefix: the server and the
# services outlive this script and must hold no pipe of CTest's open.
set -eu
action="${1:?usage: wine_prefix.sh boot|stop <wine loader>}"
loader="${2:?usage: wine_prefix.sh boot|stop <wine loader>}"
: "${WINEPREFIX:?WINEPREFIX is not set}"

case "$action" in
  boot)
    wineserver -k >/dev/null 2>&1 || true
    mkdir -p "$WINEPREFIX"
    wineserver -p </dev/null >/dev/null 2>&1
    if ! "$loader" wineboot -i </dev/null >"$WINEPREFIX/wineboot.log" 2>&1; then
      cat "$WINEPREFIX/wineboot.log"
      exit 1
    fi
    echo "wine prefix $WINEPREFIX booted ($WINEARCH)"
    ;;
  stop)
    wineserver -k >/dev/null 2>&1 || true
    ;;
  *)
    echo "wine_prefix.sh: unknown action $action" >&2
    exit 2
    ;;
esac
