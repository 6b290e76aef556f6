#!/usr/bin/env bash
# One command for the benchmarks: install what they need, build, run on one
# core, and write the table and the chart.
#
#   bash bench/run.sh            full run; results in bench/results/
#   bash bench/run.sh --smoke    every benchmark once, very briefly (CI);
#                                results in build/bench-smoke/results/
#
# The full run also runs bench/win32.sh (the 32-bit DLL under wine against
# the native build, the codec alone and through the export) into
# results/win32-run.md, when wine and MinGW-w64 are installed, and rewrites
# the table of figures in bench/README.md from this run.
#
# KVZ_BENCH_CPU picks the core (default 1); KVZ_BENCH_REPETITIONS the
# repetitions of the full run (default 9; the median is reported: single
# runs of 64 MiB on a shared machine move by 10 to 30%).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mode="${1:-full}"

bash "$root/bench/setup.sh"

if [ "$mode" = "--smoke" ]; then
  build="$root/build/bench-smoke"
  results="$build/results"
  args=(--benchmark_min_time=0.001 --benchmark_repetitions=1)
else
  build="$root/build/bench"
  results="$root/bench/results"
  args=(--benchmark_min_time=0.2 --benchmark_min_warmup_time=0.1 "--benchmark_repetitions=${KVZ_BENCH_REPETITIONS:-9}"
        --benchmark_enable_random_interleaving=true)
fi
mkdir -p "$results"

source "$root/bench/machine.sh"
machine > "$results/machine.txt"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVZ_BUILD_BENCH=ON -DKVZ_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target kvz_codec_bench kvz_plugin_bench

pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "${KVZ_BENCH_CPU:-1}"); fi
for program in kvz_codec_bench kvz_plugin_bench; do
  "${pin[@]}" "$build/bench/$program" "${args[@]}" \
    --benchmark_out="$results/$program.json" --benchmark_out_format=json >/dev/null
done

# The full run: the 32-bit DLL too, and the table of figures in bench/README.md
# rewritten from this run alone (bench/report.py).
report=()
if [ "$mode" != "--smoke" ]; then
  report=(--readme "$root/bench/README.md")
  if command -v wine >/dev/null && command -v i686-w64-mingw32-g++ >/dev/null; then
    bash "$root/bench/win32.sh" > "$results/win32-run.md"
    mkdir -p "$results/win32"
    cp "$root/build/bench-win32/"{native,win32}-{codec,export}.txt "$results/win32/"
    report+=(--win32 "$results/win32")
  fi
fi
python3 "$root/bench/report.py" --results "$results" "${report[@]}" \
  "$results/kvz_codec_bench.json" "$results/kvz_plugin_bench.json"
if command -v gnuplot >/dev/null; then
  (cd "$results" && gnuplot "$root/bench/chart.gp")
fi
echo "bench/run.sh: results in $results"
