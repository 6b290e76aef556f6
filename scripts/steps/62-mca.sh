#!/usr/bin/env bash
# The modelled speed of the x86 sets' hot loops (bench/mca): the loops the
# drivers mark (codec/loop_marks.h), read from the build's own assembly and
# run through llvm-mca once, as a check that every set still has every loop
# the models need; a lost loop (a mark missing from a set's assembly, a mark
# with no loop after it, a set with no marked loops) fails the step. No
# figure is checked.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bash "$root/bench/mca/model.sh" > "$root/build/mca-smoke.txt"
tail -n 3 "$root/build/mca-smoke.txt"
