#!/usr/bin/env bash
# The whole test suite but the 32-bit limits (90-limits.sh), plug-in
# included, built with AddressSanitizer and UndefinedBehaviorSanitizer
# (workflow asan, build/asan). Any report stops the test that made it.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --workflow --preset asan
