#!/usr/bin/env bash
# Builds the plug-in and kvzhost with the user preset (no tests), then shows the
# plug-in at work through kvzhost: what it registers, a sample file encoded
# as MIME Base64 and in one line, and decoded back to the same bytes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# The compilers and build tools, where the machine lacks them (Debian's
# packages; root or sudo only then).
bash scripts/install-deps.sh user
cmake --workflow --preset user

kvzhost="$root/build/user/bin/kvzhost"
sample="$root/samples/sample.txt"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

echo
echo "=== kvzhost inspect"
"$kvzhost" inspect

echo
echo "=== kvzhost encode samples/sample.txt   (76-character lines, CR LF)"
"$kvzhost" encode "$sample" -o "$out/sample.b64"
cat "$out/sample.b64"
echo   # the text ends without a break: its last line is not a full one

echo
echo "=== kvzhost encode samples/sample.txt -w 0   (one line)"
"$kvzhost" encode "$sample" -w 0
echo

echo
echo "=== kvzhost decode   (the MIME text back to bytes)"
"$kvzhost" decode "$out/sample.b64" -o "$out/sample.txt"
cat "$out/sample.txt"
if cmp -s "$sample" "$out/sample.txt"; then
  echo "=== decoded bytes match samples/sample.txt"
else
  echo "=== decoded bytes DIFFER from samples/sample.txt" >&2
  exit 1
fi
