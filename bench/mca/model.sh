#!/usr/bin/env bash
# Cycles per 64 input bytes of every x86 kernel set's hot loops, modelled by
# llvm-mca (Debian's llvm-19) on CPUs this machine need not have, for the
# native 64-bit build and the 32-bit Windows DLL (MinGW-w64 i686, when
# installed). The loops are the ones the drivers mark (codec/loop_marks.h),
# in the assembly of the build's own compile commands (bench/mca/model.py
# says how); a loop lost from a set's assembly fails the run.
#
#   bash bench/mca/model.sh            the tables, into build/mca/
#   bash bench/mca/model.sh --measure  also the same workloads measured on
#                                      this CPU, pinned to KVZ_BENCH_CPU
#                                      (default 1), in every set it runs
#   bash bench/mca/model.sh --readme   and the tables written into
#                                      bench/README.md
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$root/build/mca
measure=0
readme=0
for arg in "$@"; do
  case $arg in
    --measure) measure=1 ;;
    --readme) readme=1 ;;
    *) echo "usage: $0 [--measure] [--readme]" >&2; exit 2 ;;
  esac
done

mca=$(command -v llvm-mca-19 || true)
[[ -n $mca ]] || mca=/usr/lib/llvm-19/bin/llvm-mca
if [[ ! -x $mca ]]; then
  echo "model.sh: llvm-mca of LLVM 19 not found (Debian: apt-get install llvm-19)" >&2
  exit 1
fi

# Configured only, for their compile commands: nothing is built.
configure() {  # preset, directory
  cmake --preset "$1" -B "$2" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$2.configure.log" 2>&1 ||
    { cat "$2.configure.log" >&2; return 1; }
}
mkdir -p "$out"
configure native "$out/native-build"

measured=()
if [[ $measure == 1 ]]; then
  cmake --build "$out/native-build" --target kvz_codec -j "${KVZ_JOBS:-10}" >"$out/build.log" 2>&1 ||
    { cat "$out/build.log" >&2; exit 1; }
  c++ -std=c++20 -O2 -Wall -Wextra -I"$root" "$root/bench/mca/measure.cpp" "$out/native-build/codec/libkvz_codec.a" \
    -o "$out/measure"
  cpu=${KVZ_BENCH_CPU:-1}
  taskset -c "$cpu" "$out/measure" >"$out/measured.txt"
  name=$(sed -n 's/^# cpu //p' "$out/measured.txt")
  measured=(--measured "$out/measured.txt" --measured-cpu "$name")
fi

python3 "$root/bench/mca/model.py" --build "$out/native-build" --out "$out/x86-64" --mca "$mca" "${measured[@]}"
tables=("$out/x86-64/table.md")

if command -v i686-w64-mingw32-g++-posix >/dev/null; then
  configure win32 "$out/win32-build"
  echo
  python3 "$root/bench/mca/model.py" --build "$out/win32-build" --out "$out/i686" --mca "$mca" \
    --triple i686-pc-windows-gnu
  tables+=("$out/i686/table.md")
else
  echo "model.sh: no MinGW-w64 i686 compiler: the 32-bit DLL is not modelled" >&2
fi

if [[ $readme == 1 ]]; then
  python3 "$root/bench/mca/readme.py" "$root/bench/README.md" "${tables[@]}"
fi
