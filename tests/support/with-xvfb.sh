#!/usr/bin/env bash
# Runs a command on a private Xvfb of its own:  with-xvfb.sh CMD [ARGS...]
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/xserver.sh"
dir=$(mktemp -d /tmp/brisolt-xvfb.XXXXXX)
trap 'stop_x; rm -rf "$dir"' EXIT
start_xvfb "$dir" 1024x768
"$@"
