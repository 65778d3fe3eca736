#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing.
# As root: apt-get update once, then a non-interactive install.
# As another user: prints the exact apt-get line and stops.
#   setup.sh [--demo]   (--demo: without the packages only the tests and benchmarks need)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
skip=none
[ "${1:-}" = --demo ] && skip=tests
mapfile -t wanted < <(awk -v skip="$skip" '!/^[ \t]*#/ && NF && $2 != skip {print $1}' "$here/packages.txt")
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
line="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "These Debian packages are missing. Run as root:" >&2
  echo "  $line" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# The server package must not start a system service here: the tests start their own.
policy=/usr/sbin/policy-rc.d
made_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' > "$policy"; chmod +x "$policy"; made_policy=1
fi
apt-get install -y -qq --no-install-recommends "${missing[@]}"
[ "$made_policy" = 1 ] && rm -f "$policy"
exit 0
