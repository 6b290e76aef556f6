#!/usr/bin/env bash
# The modelled speed of the x86 sets' hot loops (bench/mca): built from the
# build's own assembly and run through llvm-mca once, as a check that every
# loop is still found; no figure is checked.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bash "$root/bench/mca/model.sh" > "$root/build/mca-smoke.txt"
tail -n 3 "$root/build/mca-smoke.txt"
