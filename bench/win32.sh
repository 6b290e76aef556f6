#!/usr/bin/env bash
# The codec built as for the 32-bit Windows DLL (MinGW-w64 i686, the same
# sources and optimisation) and run under wine, next to the native build of
# the same benchmark: prints both and the ratio of 32-bit to native.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/bench-win32"
mkdir -p "$out"
sources=("$root"/bench/standalone_bench.cpp "$root"/codec/*.cpp "$root"/codec/*/*.cpp)
g++ -std=c++20 -O2 -I"$root" "${sources[@]}" -o "$out/standalone_bench"
i686-w64-mingw32-g++ -std=c++20 -O2 -I"$root" "${sources[@]}" -static -o "$out/standalone_bench.exe"
pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "${KVZ_BENCH_CPU:-1}"); fi
"${pin[@]}" "$out/standalone_bench" > "$out/native.txt"
WINEDEBUG=-all "${pin[@]}" wine "$out/standalone_bench.exe" 2>/dev/null | tr -d '\r' > "$out/win32.txt"
echo "| workload | native MB/s | 32-bit under wine MB/s | 32-bit / native |"
echo "|---|---:|---:|---:|"
join <(sort "$out/native.txt") <(sort "$out/win32.txt") | sort -k1,1 | while read -r name a _ b _; do
  if [ "$name" = kernels ]; then continue; fi
  awk -v n="$name" -v a="$a" -v b="$b" 'BEGIN { printf "| %s | %s | %s | %.2f |\n", n, a, b, b / a }'
done
echo "kernels: native $(awk '/^kernels/ {print $2}' "$out/native.txt"), 32-bit $(awk '/^kernels/ {print $2}' "$out/win32.txt")"
