#!/usr/bin/env bash
# wine_test.sh CASE KVZHOST_EXE LAUNCHER...: kvzhost.exe as a user runs it,
# through LAUNCHER (the Windows build's emulator line, which runs wine), in
# a fresh work directory, checked against coreutils base64.
#   encode       FILE and standard input, at a few widths, small to larger than a piece
#   decode       what base64 writes, at two widths, garbage with -i, and texts one after the other
#   output-file  -o OUT replaces OUT, leaves nothing else; a failing -o leaves nothing;
#                a directory is refused before any input is read; a name at the limit
#   closed-pipe  a reader that goes away (| head -c 10) ends the run quietly
#   ctrl-c       SIGINT to the wine process (wine hands it to the program as
#                CTRL_C_EVENT) stops a stream, to -o OUT and to standard output,
#                pressed once or twice
#   closed-streams  standard output or input closed by the shell (>&-, <&-),
#                or none at all, as a Windows parent may start a program
#                (WITHOUT_STD_HANDLES: tests/tools/without_std_handles.c), is
#                an error, status 1; the input stays, no -o file is made
# Every run of the program is bounded by `timeout`; a program that ends
# before its time fails the case at once.
set -uo pipefail
case_name="${1:?usage: wine_test.sh CASE KVZHOST_EXE LAUNCHER...}"
exe="${2:?usage: wine_test.sh CASE KVZHOST_EXE LAUNCHER...}"
shift 2
launcher=("$@")
reference=/usr/bin/base64
if [ ! -x "$reference" ]; then
  echo "SKIP: $reference is not installed"
  exit 77
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/kvzhost-wine-XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# Names are relative: kvzhost.exe reads "/name" as an option, as Windows programs do.
kvzhost() { timeout 60 "${launcher[@]}" "$exe" "$@"; }
random_file() { head -c "$2" /dev/urandom >"$1"; }
# same EXPECTED ACTUAL WHAT: the files hold the same bytes.
same() {
  cmp -s "$1" "$2" || fail "$3: $(cmp "$1" "$2" 2>&1 | head -1) ($(stat -c %s "$1") bytes expected, $(stat -c %s "$2") written)"
}
# Waits until the command "$2..." succeeds, while the program $1 runs; at most 30 s.
wait_while_running() {
  local pid="$1"
  shift
  for _ in $(seq 300); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
temp_file() { ls -A | grep -q '\.kvzhost-'; }
nonempty() { [ -s "$1" ]; }

case "$case_name" in
encode)
  for size in 0 1 58 100000 3000001; do
    random_file in.bin "$size"
    for width in "" "-w0" "-w5"; do
      what="encode of $size bytes ${width:-(76 columns)}"
      "$reference" $width in.bin >expected.b64
      kvzhost $width in.bin >named.b64 2>err.txt || fail "$what: status $?: $(cat err.txt)"
      [ -s err.txt ] && fail "$what: said $(cat err.txt)"
      same expected.b64 named.b64 "$what, FILE"
      kvzhost encode $width - <in.bin >piped.b64 2>err.txt || fail "$what: status $?: $(cat err.txt)"
      same expected.b64 piped.b64 "$what, standard input"
    done
  done
  ;;
decode)
  random_file in.bin 3000001
  for width in -w76 -w0; do
    "$reference" "$width" in.bin >in.b64
    kvzhost -d in.b64 >out.bin 2>err.txt || fail "decode $width: status $?: $(cat err.txt)"
    [ -s err.txt ] && fail "decode $width: said $(cat err.txt)"
    same in.bin out.bin "decode $width, FILE"
    kvzhost decode - <in.b64 >piped.bin 2>err.txt || fail "decode $width: status $?: $(cat err.txt)"
    same in.bin piped.bin "decode $width, standard input"
  done
  # Garbage passed over with -i, as base64 -d -i does.
  printf 'aGVs*bG8s\nIHdv~cmxk\r\nIQ==\n' >garbled.b64
  "$reference" -d -i garbled.b64 >expected.bin
  kvzhost -d -i garbled.b64 >out.bin 2>err.txt || fail "decode -i: status $?: $(cat err.txt)"
  same expected.bin out.bin "decode -i of garbage"
  # Texts one after the other, small and over several pieces, through a pipe.
  random_file a.bin 1500001
  random_file b.bin 2
  "$reference" a.bin >a.b64
  "$reference" -w0 b.bin >b.b64
  cat a.b64 b.b64 a.b64 | "$reference" -d >expected.bin
  cat a.b64 b.b64 a.b64 | kvzhost -d >out.bin 2>err.txt || fail "decode of texts one after the other: status $?: $(cat err.txt)"
  [ -s err.txt ] && fail "decode of texts one after the other: said $(cat err.txt)"
  same expected.bin out.bin "decode of texts one after the other"
  ;;
output-file)
  random_file in.bin 3000001
  "$reference" in.bin >expected.b64
  echo kept >out.b64
  kvzhost encode in.bin -o out.b64 >stdout.txt 2>err.txt || fail "-o: status $?: $(cat err.txt)"
  same expected.b64 out.b64 "encode -o out.b64"
  [ -s stdout.txt ] && fail "-o: wrote to standard output too"
  kvzhost decode out.b64 -o back.bin 2>err.txt || fail "decode -o: status $?: $(cat err.txt)"
  same in.bin back.bin "decode -o back.bin"
  listing="$(ls -A | tr '\n' ' ')"
  [ "$listing" = "back.bin err.txt expected.b64 in.bin out.b64 stdout.txt " ] || fail "-o left: $listing"
  kvzhost encode in.bin -o nowhere/out.b64 2>err.txt
  status=$?
  [ "$status" = 1 ] || fail "-o into a missing folder: status $status"
  grep -q "'nowhere/out.b64'" err.txt || fail "-o into a missing folder: said $(cat err.txt)"
  [ "$(ls -A | tr '\n' ' ')" = "$listing" ] || fail "a failing -o left: $(ls -A | tr '\n' ' ')"
  # A directory is refused before anything is read: the input stays for the next reader.
  mkdir outdir
  printf 'hello world\n' >small.txt
  { kvzhost -o outdir 2>err.txt; echo $? >status.txt; cat >rest.txt; } <small.txt
  [ "$(cat status.txt)" = 1 ] || fail "-o outdir: status $(cat status.txt)"
  grep -q "cannot open 'outdir': Is a directory" err.txt || fail "-o outdir: said $(cat err.txt)"
  same small.txt rest.txt "the input after -o outdir"
  [ -z "$(ls -A outdir)" ] || fail "-o outdir left: $(ls -A outdir)"
  # A name of 250 characters: the hidden file beside it fits the name limit.
  long="$(printf 'n%.0s' $(seq 250))"
  kvzhost small.txt -o "$long" 2>err.txt || fail "-o a 250-character name: status $?: $(cat err.txt)"
  "$reference" small.txt >small.b64
  same small.b64 "$long" "-o a 250-character name"
  temp_file && fail "-o a 250-character name left a temporary file"
  ;;
closed-pipe)
  random_file big.bin 8000000
  kvzhost big.bin 2>err.txt | head -c 10 >head.txt
  statuses=("${PIPESTATUS[@]}")
  [ "$(stat -c %s head.txt)" = 10 ] || fail "head got $(stat -c %s head.txt) bytes"
  [ -s err.txt ] && fail "a reader that went away: said $(cat err.txt)"
  # 1: the run did not finish (SIGPIPE's part natively); not a crash or the time-out's 124.
  [ "${statuses[0]}" = 1 ] || fail "a reader that went away: status ${statuses[0]}"
  ;;
ctrl-c)
  random_file in.bin 3145728
  "$reference" in.bin >whole.b64
  for run in file stdout file-twice; do
    target="${run%-twice}"
    rm -f in.fifo out.b64 stdout.txt err.txt
    mkfifo in.fifo
    echo kept >out.b64
    # Held open for writing by the test: the program reads until told.
    exec 3<>in.fifo
    # Started straight from here, so that $! is what the signal goes to
    # (timeout hands it on to wine).
    if [ "$target" = file ]; then
      timeout 60 "${launcher[@]}" "$exe" - -o out.b64 --progress <in.fifo >stdout.txt 2>err.txt &
    else
      timeout 60 "${launcher[@]}" "$exe" - --progress <in.fifo >stdout.txt 2>err.txt &
    fi
    pid=$!
    # Three MiB, not a whole number of pieces: all but the last is coded
    # and written, then the program waits for the rest. Fed from aside, so
    # that a program that stopped reading cannot hold the test up.
    cat in.bin >&3 &
    feeder=$!
    if [ "$target" = file ]; then
      wait_while_running "$pid" temp_file
    else
      wait_while_running "$pid" nonempty stdout.txt
    fi
    started=$?
    kill "$feeder" 2>/dev/null
    wait "$feeder" 2>/dev/null
    if [ "$started" != 0 ]; then
      exec 3>&-
      kill "$pid" 2>/dev/null
      wait "$pid"
      fail "Ctrl-C to $target: the program ended (status $?) or wrote nothing within 30 s: $(cat err.txt)"
      continue
    fi
    kill -INT "$pid" 2>/dev/null
    # An impatient user presses it again: the stop is the same.
    if [ "$run" = file-twice ]; then
      sleep 0.1
      kill -INT "$pid" 2>/dev/null
    fi
    # A pipe's read is not broken off by Ctrl-C on Windows either: the
    # program sees the stop when the next bytes come (if it reads them).
    sleep 0.5
    timeout 10 head -c 100 /dev/urandom >&3
    exec 3>&-
    wait "$pid"
    status=$?
    [ "$status" = 130 ] || fail "Ctrl-C to $target: status $status: $(cat err.txt)"
    if [ "$target" = file ]; then
      [ "$(tail -n 1 err.txt)" = "kvzhost: stopped by Ctrl-C; nothing written" ] || fail "Ctrl-C to a file: said $(cat err.txt)"
      [ "$(cat out.b64)" = kept ] || fail "Ctrl-C to a file: out.b64 changed"
      temp_file && fail "Ctrl-C to a file: a temporary file was left: $(ls -A)"
    else
      written=$(stat -c %s stdout.txt)
      expected="kvzhost: stopped by Ctrl-C; $written bytes written to standard output"
      [ "$(tail -n 1 err.txt)" = "$expected" ] || fail "Ctrl-C to standard output: said $(cat err.txt), not: $expected"
      head -c "$written" whole.b64 | cmp -s - stdout.txt || fail "Ctrl-C to standard output: not the start of the text"
      [ "$(tail -c 1 stdout.txt | od -An -c | tr -d ' ')" = '\n' ] || fail "Ctrl-C to standard output: not whole lines"
    fi
  done
  ;;
closed-streams)
  printf data >in.txt
  # closed WHAT STATUS ERR: the run failed with status 1 and ERR's one line
  # begins with WHAT, in.txt is as it was and nothing else was made.
  closed() {
    [ "$2" = 1 ] || fail "$1: status $2: $(cat "$3")"
    [ "$(wc -l <"$3")" = 1 ] && grep -q "^kvzhost: $1" "$3" || fail "$1: said $(cat "$3")"
    [ "$(cat in.txt)" = data ] || fail "$1: in.txt changed"
    [ "$(ls -A | tr '\n' ' ')" = "err.txt in.txt " ] || fail "$1: left $(ls -A | tr '\n' ' ')"
  }
  # Closed by the shell: wine gives the program a handle that fails.
  kvzhost in.txt 2>err.txt >&-
  closed "cannot write standard output: " $? err.txt
  kvzhost -o out.b64 2>err.txt <&-
  closed "cannot read standard input: " $? err.txt
  kvzhost -d -o out.b64 2>err.txt <&-
  closed "cannot read standard input: " $? err.txt
  # No handle at all: the C runtime keeps the descriptor, whose use fails.
  if [ -n "${WITHOUT_STD_HANDLES:-}" ]; then
    windows_exe="Z:${exe//\//\\}"
    timeout 60 "${launcher[@]}" "$WITHOUT_STD_HANDLES" out "$windows_exe" in.txt 2>err.txt
    closed "cannot write standard output: Bad file descriptor" $? err.txt
    timeout 60 "${launcher[@]}" "$WITHOUT_STD_HANDLES" in "$windows_exe" -o out.b64 2>err.txt
    closed "cannot read standard input: Bad file descriptor" $? err.txt
  fi
  ;;
*)
  echo "wine_test.sh: unknown case $case_name" >&2
  exit 2
  ;;
esac
[ "$failures" = 0 ] && echo "PASS: $case_name"
[ "$failures" = 0 ]
