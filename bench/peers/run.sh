#!/usr/bin/env bash
# The peers benchmark in one command: builds kvz_peers_bench from this
# checkout against the peer libraries' builds in KVZ_PEERS_DIR (its layout
# is in bench/README.md, "Against the fastest public libraries"), then runs
# it on one core.
#
#   KVZ_PEERS_DIR=/path/to/peers bash bench/peers/run.sh
#       every row of sets and every size; the tables go to
#       bench/results/peers/peers.md, the machine to machine.txt beside it;
#       then short strings through the export with the copy-only host and
#       with the stand-in host (kvz_export_bench) into export.md
#   KVZ_PEERS_DIR=/path/to/peers bash bench/peers/run.sh --sizes 4K,48K --workloads D1
#       the program's options (--set, --sizes, --workloads, --rounds,
#       --round-ms, --no-call-table): that part only, to standard output
#
# KVZ_BENCH_CPU picks the core (default 1); KVZ_PEERS_BUILD the build folder
# (default build/peers of this checkout).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
peers="${KVZ_PEERS_DIR:?KVZ_PEERS_DIR names the folder of the peer libraries (bench/README.md)}"
peers="$(cd "$peers" && pwd)"
build="${KVZ_PEERS_BUILD:-$root/build/peers}"
cpu="${KVZ_BENCH_CPU:-1}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVZ_BUILD_BENCH=ON -DKVZ_BUILD_TESTS=OFF \
  -DKVZ_PEERS_DIR="$peers" >/dev/null
cmake --build "$build" -j4 --target kvz_peers_bench kvz_export_bench KVZBase64Plugin
pin=(taskset -c "$cpu")
program=(timeout 1200 "${pin[@]}" "$build/bench/peers/kvz_peers_bench")

if [ $# -gt 0 ]; then
  exec "${program[@]}" "$@"
fi

source "$root/bench/machine.sh"
results="$root/bench/results/peers"
mkdir -p "$results"
machine > "$results/machine.txt"

# Which commit of each library was measured, where its sources are a git
# checkout.
version() {
  git -C "$peers/src/$1" log -1 --format="%h (%cs)" 2>/dev/null || echo "unknown"
}

tables="$(mktemp)"
trap 'rm -f "$tables"' EXIT
"${program[@]}" > "$tables"
{
  echo "# Ours against the fastest public libraries"
  echo
  echo "Measured on: $(head -n 1 "$results/machine.txt"); core $cpu (taskset);" \
    "run $(date -u '+%Y-%m-%d %H:%M UTC') by \`bash bench/peers/run.sh\` at" \
    "$(git -C "$root" log -1 --format='%h' 2>/dev/null || echo 'an unknown commit') of this repository;" \
    "simdutf $(version simdutf), aklomp/base64 $(version aklomp), Turbo-Base64 $(version turbo);" \
    "$(c++ --version | head -n 1). Every figure below is measured, from that one run."
  echo
  echo "Sizes are of the raw-byte side. \`*\` marks a peer with a pass it lacks, added in the row's"
  echo "instruction set: a line pass after its encode (E2), a strip of CR/LF (D2) or of every byte outside"
  echo "the alphabet and \"=\" (D3) before its decode. A peer that does the workload itself (simdutf skips"
  echo "white space in D2 and takes its garbage-accepting option in D3) is measured both ways."
  echo
  cat "$tables"
} > "$results/peers.md"
echo "written: $results/peers.md"

# Through the export: plug-in ÷ one-pass floor for each workload and size,
# one table per host, from kvz_export_bench's lines ("E1/1KiB plug-in-MB/s
# floor-MB/s ratio").
sizes=(64B 256B 1KiB 4KiB 48KiB)
export_table() {
  awk -v title="$1" '
    NR == 1 { kernels = $0; next }
    { split($1, name, "/"); w = name[1]; s = name[2]
      if (!(s in seen)) { seen[s] = 1; order[++n] = s }
      if (!(w in wseen)) { wseen[w] = 1; worder[++m] = w }
      ratio[w, s] = $4 }
    END {
      printf "### %s (%s)\n\n| size |", title, kernels
      for (j = 1; j <= m; ++j) printf " %s |", worder[j]
      printf "\n|---|"; for (j = 1; j <= m; ++j) printf "---:|"; printf "\n"
      for (i = 1; i <= n; ++i) {
        printf "| %s |", order[i]
        for (j = 1; j <= m; ++j) printf " %s |", ratio[worder[j], order[i]]
        printf "\n"
      }
      printf "\n"
    }'
}
plugin="$build/host/KVZBase64Plugin.so"
"${pin[@]}" "$build/bench/kvz_export_bench" --copy-only-host "$plugin" "${sizes[@]}" > "$results/export-copy-only.txt"
"${pin[@]}" "$build/bench/kvz_export_bench" "$plugin" "${sizes[@]}" > "$results/export-standin.txt"
{
  echo "# Short strings through the export"
  echo
  echo "Measured on: $(head -n 1 "$results/machine.txt"); core $cpu (taskset); run $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "by \`bash bench/peers/run.sh\` at $(git -C "$root" log -1 --format='%h' 2>/dev/null || echo 'an unknown commit')."
  echo "The plug-in's global methods (REALPluginMain through the stand-in host) ÷ the one-pass floor call of the"
  echo "same workload (scratch taken as the plug-in takes it, one pass over the input, REALBuildString): medians"
  echo "of 9 rounds each, the two alternating. The raw lines are in export-copy-only.txt and export-standin.txt."
  echo
  export_table "Copy-only host: REALBuildString only copies into a warm, reused buffer" < "$results/export-copy-only.txt"
  export_table "The stand-in host: a new string record and allocation per result" < "$results/export-standin.txt"
} > "$results/export.md"
echo "written: $results/export.md"
