#!/usr/bin/env bash
# Runs every test suite of the project: the steps in scripts/steps/. What the
# steps need is installed first, from Debian's packages, where it is missing
# (scripts/install-deps.sh; root or sudo).
#
# Two lanes run side by side, so that a two-core machine keeps both cores
# busy (the fuzzers, valgrind and the waits of wine's start-up leave one
# idle): the steps marked "# ci-lane: background" (the cross builds, tested
# under wine and qemu, and the fuzzers) run one after the other in the
# background, their output in build/ci/<step>.log; the other steps (native
# build and tests first) run in the foreground, in order; the steps marked
# "# ci-lane: last" (the limits tests, gigabytes each) run once both lanes
# are done, with nothing beside them. The run fails if any step of either
# lane fails; the first failure of the foreground lane stops both.
# KVZ_CI_LANES=1 runs every step in the foreground, in order, instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh

logs="$root/build/ci"
mkdir -p "$logs"

run_step() {
  local step="$1" start=$SECONDS
  echo "=== ${step##*/}"
  bash "$step"
  echo "=== ${step##*/}: passed in $((SECONDS - start)) s"
}

foreground=() background=() last=()
for step in scripts/steps/*.sh; do
  if [ "${KVZ_CI_LANES:-2}" != 1 ] && grep -qx '# ci-lane: background' "$step"; then
    background+=("$step")
  elif [ "${KVZ_CI_LANES:-2}" != 1 ] && grep -qx '# ci-lane: last' "$step"; then
    last+=("$step")
  else
    foreground+=("$step")
  fi
done

lane=""
if [ ${#background[@]} -gt 0 ]; then
  echo "=== in the background (logs in build/ci/): ${background[*]##*/}"
  # A session of its own, so that a failure in the foreground can stop the
  # whole lane, wine servers and emulators included.
  setsid bash -c '
    set -euo pipefail
    logs="$1"; shift
    for step in "$@"; do
      start=$SECONDS
      if bash "$step" >"$logs/${step##*/}.log" 2>&1; then
        echo "=== ${step##*/}: passed in $((SECONDS - start)) s (background)"
      else
        echo "=== ${step##*/}: FAILED after $((SECONDS - start)) s (background); the end of build/ci/${step##*/}.log:"
        tail -n 60 "$logs/${step##*/}.log"
        exit 1
      fi
    done' lane "$logs" "${background[@]}" &
  lane=$!
fi
stop_lane() { [ -n "$lane" ] && kill -- -"$lane" 2>/dev/null || true; }
trap stop_lane EXIT

for step in "${foreground[@]}"; do
  run_step "$step"
done

if [ -n "$lane" ]; then
  echo "=== waiting for the background lane"
  if ! wait "$lane"; then
    lane=""
    echo "=== a background step failed" >&2
    exit 1
  fi
  lane=""
fi
for step in "${last[@]}"; do
  run_step "$step"
done
echo "=== all steps passed"
