#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and test steps list in
# scripts/deps/*.txt and this machine lacks. Prints what it installs.
# Needs root (or sudo); does nothing when everything is there.
#   install-deps.sh            every list
#   install-deps.sh native ... only the lists named
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

lists=()
if [ $# -eq 0 ]; then
  lists=("$here"/deps/*.txt)
else
  for name in "$@"; do lists+=("$here/deps/$name.txt"); done
fi

want=()
needs_i386=0
for list in "${lists[@]}"; do
  [ -e "$list" ] || continue
  while read -r pkg _; do
    case "$pkg" in ''|'#'*) continue ;; esac
    [[ "$pkg" == *:i386 ]] && needs_i386=1
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      want+=("$pkg")
    fi
  done < "$list"
done

if [ ${#want[@]} -eq 0 ]; then
  echo "install-deps: nothing to install"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${want[*]}"
if [ "$needs_i386" -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${want[@]}"
