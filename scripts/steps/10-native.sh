#!/usr/bin/env bash
# The native build and its test suites.
set -euo pipefail
cmake --workflow --preset native
