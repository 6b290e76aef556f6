#!/usr/bin/env bash
# Runs every test suite of the project: the CI steps of scripts/steps/, each
# a test of the CTest project scripts/steps/CMakeLists.txt, which says what
# may run beside what. What the steps need is installed first, from Debian's
# packages, where it is missing (scripts/install-deps.sh; root or sudo).
#
# CTest runs two steps side by side (KVZ_CI_JOBS sets how many), so that a
# two-core machine keeps both cores busy. Each step's output goes to
# build/ci/logs/<step>.log; a step that fails shows the end of its log, the
# steps not yet started are left (--stop-on-failure), and CTest's exit
# status is this script's. Arguments go to ctest:
#   bash scripts/test-all.sh              every step
#   bash scripts/test-all.sh -R asan      only the steps named, and those they need
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh

cmake -S scripts/steps -B build/ci -G Ninja >/dev/null
exec ctest --test-dir build/ci -j "${KVZ_CI_JOBS:-2}" --stop-on-failure --output-on-failure "$@"
