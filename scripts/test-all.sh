#!/usr/bin/env bash
# Runs every test suite of the project, in order: the steps in
# scripts/steps/ (native build and tests first). Stops at the first failure.
# What the steps need is installed first, from Debian's packages, where it is
# missing (scripts/install-deps.sh; root or sudo).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
for step in scripts/steps/*.sh; do
  echo "=== ${step##*/}"
  start=$SECONDS
  bash "$step"
  echo "=== ${step##*/}: passed in $((SECONDS - start)) s"
done
echo "=== all steps passed"
