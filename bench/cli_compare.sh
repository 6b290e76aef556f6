#!/usr/bin/env bash
# kvzhost against the Base64 tools a person reaches for: coreutils base64,
# openssl base64 and Python's base64 module, with cat as the floor: cat
# reading the same input (to /dev/null) and cat writing the same bytes (to a
# file). Wall time (bash's clock around the run; before a run to a file,
# what the run before left to write back is synced, outside the clock) and peak RSS
# (/usr/bin/time), every program on two cores and then on all of them (the
# two rows of each run from the same rounds; a run on the two cores waits
# until nothing else runs there), medians of 5 runs taken in
# turn (tool after tool, five rounds), on files of random bytes of 500 MB
# and 64 MB; then the start-up: a one-line input, kvzhost against base64,
# each timing a loop of KVZ_CLI_STARTS runs on the two cores.
#
#   bash bench/cli_compare.sh [KVZHOST]     results in bench/cli_results.md
#
# KVZ_CLI_BEFORE names a second kvzhost (an earlier commit's build) to run
# beside the first in every round, as "kvzhost before": the two alternate,
# so that the ratio between them is from the same moments of the machine
# (KVZ_CLI_BEFORE_COMMIT: the commit it was built from, for the results).
# KVZ_CLI_TWO_CORES picks the two cores (default 11,12: nothing else should
# run there), KVZ_CLI_ALL_CORES the many (default every core; on a shared
# machine that row is as noisy as the machine), KVZ_CLI_ROUNDS the rounds
# (default 5), KVZ_CLI_SIZES the sizes in MB (default "500 64"),
# KVZ_CLI_DIR the folder for the files (default a fresh one under /tmp;
# output files go there too, so "to a file" is that file system).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
kvzhost="${1:-$root/build/native/bin/kvzhost}"
two="${KVZ_CLI_TWO_CORES:-11,12}"
all="${KVZ_CLI_ALL_CORES:-0-$(($(nproc) - 1))}"
starts="${KVZ_CLI_STARTS:-200}"
rounds="${KVZ_CLI_ROUNDS:-5}"
sizes="${KVZ_CLI_SIZES:-500 64}"
results="$root/bench/cli_results.md"
before="${KVZ_CLI_BEFORE:-}"
work="${KVZ_CLI_DIR:-$(mktemp -d /tmp/kvz-cli-XXXXXX)}"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
[ -x "$kvzhost" ] || { echo "no kvzhost at $kvzhost (build it: cmake --preset native && cmake --build --preset native)" >&2; exit 1; }

python_encode='import base64, sys; sys.stdout.buffer.write(base64.encodebytes(open(sys.argv[1], "rb").read()))'
python_decode='import base64, sys; sys.stdout.buffer.write(base64.decodebytes(open(sys.argv[1], "rb").read()))'

# name | command, with IN and OUT for the input file and the output
declare -a jobs=(
  "encode|/dev/null|kvzhost|\"$kvzhost\" IN >OUT"
  "encode|/dev/null|base64|base64 IN >OUT"
  "encode|/dev/null|openssl base64|openssl base64 -in IN >OUT"
  "encode|/dev/null|python3 base64|python3 -c '$python_encode' IN >OUT"
  "encode|/dev/null|cat (same input)|cat IN >OUT"
  "encode|file|kvzhost|\"$kvzhost\" IN -o OUT"
  "encode|file|base64|base64 IN >OUT"
  "encode|file|openssl base64|openssl base64 -in IN -out OUT"
  "encode|file|python3 base64|python3 -c '$python_encode' IN >OUT"
  "encode|file|cat (same bytes)|cat TEXT >OUT"
  "decode|/dev/null|kvzhost|\"$kvzhost\" -d TEXT >OUT"
  "decode|/dev/null|base64|base64 -d TEXT >OUT"
  "decode|/dev/null|openssl base64|openssl base64 -d -in SSLTEXT >OUT"
  "decode|/dev/null|python3 base64|python3 -c '$python_decode' TEXT >OUT"
  "decode|/dev/null|cat (same input)|cat TEXT >OUT"
  "decode|file|kvzhost|\"$kvzhost\" -d TEXT -o OUT"
  "decode|file|base64|base64 -d TEXT >OUT"
  "decode|file|openssl base64|openssl base64 -d -in SSLTEXT -out OUT"
  "decode|file|python3 base64|python3 -c '$python_decode' TEXT >OUT"
  "decode|file|cat (same bytes)|cat IN >OUT"
)

# With a kvzhost to compare, its runs right after each of kvzhost's.
if [ -n "$before" ]; then
  [ -x "$before" ] || { echo "no kvzhost at KVZ_CLI_BEFORE=$before" >&2; exit 1; }
  declare -a paired=()
  for job in "${jobs[@]}"; do
    paired+=("$job")
    IFS='|' read -r direction target name command <<<"$job"
    [ "$name" = kvzhost ] && paired+=("$direction|$target|kvzhost before|${command//\"$kvzhost\"/\"$before\"}")
  done
  jobs=("${paired[@]}")
fi

# The cores of a taskset list ("11,12", "0-3").
expand_cores() { tr ',' '\n' <<<"$1" | awk -F- '{for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c}'; }
# Waits, for at most 30 s, until the cores $1 were idle (under a tenth busy)
# for 0.3 s: a run on two cores that another program shares is a run on
# fewer. Counts the runs that did not get them in $work/busy.
wait_quiet() {
  local list cores
  list="$(expand_cores "$1" | sed 's/^/cpu/' | paste -sd'|')"
  for _ in $(seq 100); do
    local before after
    before="$(grep -E "^($list) " /proc/stat)"
    sleep 0.3
    after="$(grep -E "^($list) " /proc/stat)"
    if paste <(echo "$before") <(echo "$after") | awk '{n = NF / 2; t = 0; i = 0; for (f = 2; f <= n; f++) t += $(f + n) - $f; i = ($(5 + n) - $5) + ($(6 + n) - $6); if (t > 0 && (t - i) / t > 0.1) busy = 1} END {exit busy}'; then
      return 0
    fi
  done
  echo x >>"$work/busy"
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

{
  echo "# kvzhost against other Base64 tools"
  echo
  echo "Made by \`bash bench/cli_compare.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'), kvzhost at commit $(git -C "$root" rev-parse --short HEAD)."
  echo "CPU: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores; every program on cores $two and on cores $all (taskset); load average before the run: $(cut -d' ' -f1-3 /proc/loadavg)."
  echo "Flags: $(grep -o -w -E 'avx2|avx512f|avx512bw|avx512vl|avx512vbmi|avx512_vbmi2' /proc/cpuinfo | sort -u | tr '\n' ' ')"
  echo "Medians of $rounds runs taken in turn; wall time in seconds, peak RSS in MiB; the ratio is the"
  echo "tool's time over kvzhost's on the same cores (for cat: kvzhost's over cat's)."
  if [ -n "$before" ]; then
    echo "kvzhost before: $before${KVZ_CLI_BEFORE_COMMIT:+ (commit $KVZ_CLI_BEFORE_COMMIT)}, run in turn with kvzhost."
  fi
  echo "Output to a file goes to $(df -T "$work" | awk 'NR == 2 {print $2}') at $work; kvzhost renames its temporary file into place"
  echo "at the end without flushing it to the disk first, as a shell redirect does not flush either."
} >"$results"
: >"$work/busy"

for size in $sizes; do
  in="$work/random-$size.bin"
  text="$work/random-$size.b64"
  ssltext="$work/random-$size.ssl.b64"
  head -c "$((size * 1000 * 1000))" /dev/urandom >"$in"
  base64 "$in" >"$text"
  openssl base64 -in "$in" -out "$ssltext"
  declare -A times=() memory=()
  for round in $(seq "$rounds"); do
    for cores in "$two" "$all"; do
      for job in "${jobs[@]}"; do
        IFS='|' read -r direction target name command <<<"$job"
        out=/dev/null
        [ "$target" = file ] && out="$work/out"
        # The dirty pages of the run before are written back first (not
        # timed), so that no run is slowed by another's writeback.
        [ "$target" = file ] && sync -f "$work"
        [ "$cores" = "$two" ] && wait_quiet "$two"
        line="${command//IN/$in}"
        line="${line//SSLTEXT/$ssltext}"
        line="${line//TEXT/$text}"
        line="${line//OUT/$out}"
        start=$EPOCHREALTIME
        /usr/bin/time -f '%M' -o "$work/time" taskset -c "$cores" bash -c "$line"
        end=$EPOCHREALTIME
        seconds=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f", b - a}')
        kib=$(tail -n 1 "$work/time")
        key="$cores|$direction|$target|$name"
        times[$key]+="$seconds "
        memory[$key]+="$kib "
        rm -f "$work/out"
      done
    done
  done
  {
    echo
    echo "## $size MB of random bytes"
    echo
    echo "| run | tool | cores | wall s | peak RSS MiB | ratio |"
    echo "|---|---|---|---|---|---|"
  } >>"$results"
  for job in "${jobs[@]}"; do
    IFS='|' read -r direction target name command <<<"$job"
    for cores in "$two" "$all"; do
      key="$cores|$direction|$target|$name"
      t=$(tr ' ' '\n' <<<"${times[$key]}" | grep . | median)
      m=$(tr ' ' '\n' <<<"${memory[$key]}" | grep . | median)
      k=$(tr ' ' '\n' <<<"${times[$cores|$direction|$target|kvzhost]}" | grep . | median)
      if [[ "$name" == cat* ]]; then
        ratio=$(awk -v a="$k" -v b="$t" 'BEGIN {printf "kvzhost %.2f x", (b > 0 ? a / b : 0)}')
      else
        ratio=$(awk -v a="$t" -v b="$k" 'BEGIN {printf "%.2f x", (b > 0 ? a / b : 0)}')
      fi
      printf '| %s to %s | %s | %s | %.3f | %.1f | %s |\n' "$direction" "$target" "$name" "$cores" "$t" "$(awk -v m="$m" 'BEGIN {print m / 1024}')" "$ratio" >>"$results"
    done
  done
  unset times memory
  rm -f "$in" "$text" "$ssltext"
done
echo >>"$results"
echo "Runs on cores $two that found them busy for 30 s and ran all the same: $(wc -l <"$work/busy")." >>"$results"
# Start-up: one line in, each timing a loop of $starts runs of the program.
one="$work/one.txt"
echo "hello world" >"$one"
base64 "$one" >"$one.b64"
declare -a startJobs=(
  "encode|kvzhost|\"$kvzhost\" $one"
  "encode|base64|base64 $one"
  "decode|kvzhost|\"$kvzhost\" -d $one.b64"
  "decode|base64|base64 -d $one.b64"
)
declare -A times=()
for round in $(seq "$rounds"); do
  for job in "${startJobs[@]}"; do
    IFS='|' read -r direction name command <<<"$job"
    start=$EPOCHREALTIME
    taskset -c "$two" bash -c "for i in \$(seq $starts); do $command >/dev/null; done"
    end=$EPOCHREALTIME
    times[$direction|$name]+="$(awk -v a="$start" -v b="$end" -v n="$starts" 'BEGIN {printf "%.4f", (b - a) * 1000 / n}') "
  done
done
{
  echo
  echo "## One line of input (start-up)"
  echo
  echo "| run | tool | wall ms a run | ratio |"
  echo "|---|---|---|---|"
} >>"$results"
for job in "${startJobs[@]}"; do
  IFS='|' read -r direction name command <<<"$job"
  t=$(tr ' ' '\n' <<<"${times[$direction|$name]}" | grep . | median)
  b=$(tr ' ' '\n' <<<"${times[$direction|base64]}" | grep . | median)
  ratio=$(awk -v a="$t" -v b="$b" 'BEGIN {printf "%.2f x base64", (b > 0 ? a / b : 0)}')
  printf '| %s | %s | %.2f | %s |\n' "$direction" "$name" "$t" "$ratio" >>"$results"
done
rm -f "$one" "$one.b64"
echo "wrote $results"
