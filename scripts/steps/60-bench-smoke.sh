#!/usr/bin/env bash
# The benchmarks, built and run once very briefly: shows that they build,
# run and report. No timing is checked.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
timeout 600 bash "$root/bench/run.sh" --smoke
