#!/usr/bin/env bash
# The 32-bit Windows DLL (MinGW-w64 i686, the project's own cross build) under
# wine, next to the native build of the same sources, on one core:
#
#  - the codec alone (kvz_standalone_bench): every workload at 48 KiB and
#    64 MiB of raw bytes, and the ratio of 32-bit to native;
#  - through the export (kvz_export_bench): the stand-in host loads the
#    plug-in (the .so natively, the DLL under wine) and calls its global
#    methods, against the one-pass floor call of the same workload; the
#    ratio plug-in / floor for each build.
#
# Prints both tables in markdown; the raw lines stay in build/bench-win32/.
# KVZ_BENCH_CPU picks the core (default 1).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/bench-win32"
mkdir -p "$out"
targets=(kvz_standalone_bench kvz_export_bench KVZBase64Plugin)
cmake -S "$root" -B "$out/native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVZ_BUILD_BENCH=ON -DKVZ_BUILD_TESTS=OFF >/dev/null
cmake --build "$out/native" -j4 --target "${targets[@]}" >/dev/null
(cd "$root" && cmake --preset win32 -B "$out/win32" -DKVZ_BUILD_TESTS=OFF -DKVZ_BUILD_BENCH=ON >/dev/null)
cmake --build "$out/win32" -j4 --target "${targets[@]}" >/dev/null

pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "${KVZ_BENCH_CPU:-1}"); fi
wine_run() { WINEDEBUG=-all "${pin[@]}" wine "$@" 2>/dev/null | tr -d '\r'; }
"${pin[@]}" "$out/native/bench/kvz_standalone_bench" > "$out/native-codec.txt"
wine_run "$out/win32/bench/kvz_standalone_bench.exe" > "$out/win32-codec.txt"
"${pin[@]}" "$out/native/bench/kvz_export_bench" "$out/native/host/KVZBase64Plugin.so" > "$out/native-export.txt"
wine_run "$out/win32/bench/kvz_export_bench.exe" "$(winepath -w "$out/win32/host/KVZBase64Plugin.dll" 2>/dev/null)" \
  > "$out/win32-export.txt"

kernels() { awk '/^kernels/ {print $2}' "$1"; }
echo "The codec alone: MB/s of the raw-byte side (best of 7 rounds), kernels native $(kernels "$out/native-codec.txt"), 32-bit $(kernels "$out/win32-codec.txt")."
echo
echo "| workload | native MB/s | 32-bit under wine MB/s | 32-bit / native |"
echo "|---|---:|---:|---:|"
# In the order the native program printed them, each with its 32-bit figure.
awk 'NR == FNR { if ($1 != "kernels") rate[$1] = $2; next }
     $1 != "kernels" && ($1 in rate) { printf "| %s | %s | %s | %.2f |\n", $1, $2, rate[$1], rate[$1] / $2 }' \
  "$out/win32-codec.txt" "$out/native-codec.txt"
echo
echo "Through the export: MB/s of the raw-byte side (medians of 9 rounds, plug-in and floor alternated); plug-in ÷ one-pass floor."
echo
echo "| workload | native plug-in | native floor | native plug-in ÷ floor | 32-bit plug-in | 32-bit floor | 32-bit plug-in ÷ floor |"
echo "|---|---:|---:|---:|---:|---:|---:|"
awk 'NR == FNR { if ($1 != "kernels") row[$1] = $2 " | " $3 " | " $4; next }
     $1 != "kernels" && ($1 in row) { printf "| %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, row[$1] }' \
  "$out/win32-export.txt" "$out/native-export.txt"
