#!/usr/bin/env bash
# The binding, fault and kernel suites of the native build under valgrind's
# memcheck (test preset memcheck, `ctest -T memcheck`; the options are the
# native configure preset's): any invalid read or write, use of
# uninitialised memory, or definite or indirect leak fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset native >/dev/null
cmake --build --preset native
# The dashboard mode (-T) reads the tree's DartConfiguration.tcl from the
# folder it is given, not from the preset's tree.
ctest --preset memcheck -T memcheck --test-dir build/native
