#!/usr/bin/env bash
# Takes docs/screenshot.png: the demo window under a private Xvfb, with a mid category
# opened in the tree so that the grid shows its minor categories.
# Needs xvfb, xdotool and imagemagick (import). Builds brisolt-host and the library first.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$top/tests/support/xserver.sh"
build=${BRISOLT_BUILD_DIR:-$top/build}
out=${1:-$top/docs/screenshot.png}
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "screenshot.sh: $tool is missing" >&2; exit 1; }
done
. "$top/scripts/configure.sh"
configure_build "$build"
cmake --build "$build" -j"$(nproc)" --target brisolt-host Brisolt >/dev/null

work=$(mktemp -d)
host_pid=
trap end_session EXIT

start_xvfb "$work" 1024x640 || { echo "screenshot.sh: Xvfb did not start" >&2; exit 1; }
unset QT_QPA_PLATFORM
"$build/host/brisolt-host" --demo "$work/demo" >"$work/host.log" 2>&1 &
host_pid=$!

win=
for _ in $(seq 150); do
  win=$(xdotool search --name "商品分類設置" 2>/dev/null | head -1) && [ -n "$win" ] && break
  sleep 0.2
done
[ -n "$win" ] || { echo "screenshot.sh: the window did not appear" >&2; cat "$work/host.log" >&2; exit 1; }
sleep 1
eval "$(xdotool getwindowgeometry --shell "$win")"
# The first major category's expand button, then its first mid category (below the
# window's caption and the header panel).
tree_x=$((X + 11 + 8)) ; row=$((Y + 22 + 57 + 12))
xdotool mousemove "$tree_x" "$row" click 1
sleep 0.5
xdotool mousemove $((X + 11 + 60)) $((row + 20)) click 1
sleep 1
xdotool mousemove $((X + 700)) $((Y + 300))
import -window "$win" "$out"
echo "screenshot: $out"
