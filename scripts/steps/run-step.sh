#!/usr/bin/env bash
# run-step.sh <step script> <log>: runs one CI step (a test of
# scripts/steps/CMakeLists.txt), its output into the log. On failure it
# prints the end of the log, which CTest shows under the failed step.
set -uo pipefail
step="$1" log="$2"
mkdir -p "$(dirname "$log")"
bash "$step" >"$log" 2>&1 </dev/null
status=$?
if [ "$status" -ne 0 ]; then
  echo "${step##*/} failed (exit status $status); the end of $log:"
  tail -n 80 "$log"
fi
exit "$status"
