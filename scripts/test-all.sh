#!/usr/bin/env bash
# Runs every test suite of the project, in order: the steps in
# scripts/steps/ (native build and tests first). Stops at the first failure.
# Install what the steps need first with scripts/install-deps.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
for step in scripts/steps/*.sh; do
  echo "=== ${step##*/}"
  start=$SECONDS
  bash "$step"
  echo "=== ${step##*/}: passed in $((SECONDS - start)) s"
done
echo "=== all steps passed"
