#!/usr/bin/env bash
# The whole test suite, plug-in included, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (preset asan, build/asan). Any report stops the
# test that made it.
set -euo pipefail
cmake --workflow --preset asan
