#!/usr/bin/env bash
# Inputs far beyond one host string (2 GiB) go through kvzhost in bounded
# memory: 5 GiB of zeros through a pipe, encoded and decoded again, never
# stored. Each kvzhost may peak at 64 MiB of resident memory at most.
# Usage: large_stream_test.sh KVZHOST [LIMIT_MIB]   (LIMIT_MIB 0: not checked,
# for sanitizer builds, whose shadow memory and quarantine say nothing of
# the program's own)
set -euo pipefail
kvzhost="$1"
size=$(( (5 << 30) + 1 ))
limit_kib=$(( ${2:-64} << 10 ))
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

peak() {  # the peak RSS /usr/bin/time wrote to file $1, in KiB
  tail -n 1 "$1"
}
check_peak() {
  local what="$1" kib
  kib="$(peak "$work/$what.rss")"
  echo "$what: peak RSS $kib KiB"
  if (( limit_kib > 0 && kib > limit_kib )); then
    echo "FAIL: $what held $kib KiB, more than $limit_kib" >&2
    exit 1
  fi
}

# The decoded stream's length comes from the decoder's summary line; the
# bytes that are not zero are counted.
head -c "$size" /dev/zero |
  /usr/bin/time -f %M -o "$work/encode.rss" "$kvzhost" -w 0 |
  /usr/bin/time -f %M -o "$work/decode.rss" "$kvzhost" -d --progress 2>"$work/progress" |
  tr -d '\0' | wc -c >"$work/nonzero"
check_peak encode
check_peak decode
text=$(( (size + 2) / 3 * 4 ))
grep -q "^decode: $text bytes in, $size bytes out" "$work/progress" || {
  echo "FAIL: summary line:" >&2; tail -n 2 "$work/progress" >&2; exit 1; }
[[ "$(cat "$work/nonzero")" -eq 0 ]] || { echo "FAIL: decoded bytes that are not zero" >&2; exit 1; }
echo "ok"
