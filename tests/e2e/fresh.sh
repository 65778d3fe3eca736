#!/usr/bin/env bash
# A freshly shown window, under openbox and under no window manager: what is placed by the
# window's place on the screen stands where the user expects it on the very first try. Each
# check runs on a window just opened, before anything has moved it: the department
# drop-down's list under the drop-down, the tree's pop-up menu at the mouse, a message box
# centred on the window, the first drag of the caption moving the window by the drag.
#   fresh.sh HOST SHOTS-DIR
set -euo pipefail
host=$1 shots=$2
. "$(dirname "${BASH_SOURCE[0]}")/../support/xserver.sh"
rm -rf "$shots"
mkdir -p "$shots"
work=$(mktemp -d /tmp/brisolt-fresh.XXXXXX)
demo=$work/demo
host_pid=
trap end_session EXIT

bound=60
mode= check=
fail() { echo "fresh ($mode, $check): FAILED: $*" >&2; shot failure || true; exit 1; }

start_xvfb "$work" 1280x1024 || fail "Xvfb did not start"
export QT_QPA_PLATFORM=xcb
unset BRISOLT_CONNECTIONS

caption=22
W=870 H=$((489 + caption))
X0=$(((1280 - W) / 2)) Y0=$(((1024 - H) / 2))   # where the window opens, centred
# Client positions of the layout (x y from the client area's top left corner).
combo_x=10 combo_y=32 combo_w=145 combo_h=20     # the department drop-down
first_major="60 69"                              # the first major category in the tree

geometry() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $WIDTH $HEIGHT"
}
at() { [ "$(geometry "$1")" = "$2" ]; }
at_width() { local g; g=$(geometry "$1"); [ "${g% *}" = "$2" ]; }      # X Y WIDTH
at_corner() { local g; g=$(geometry "$1"); [ "${g% * *}" = "$2" ]; }   # X Y
managed() { [[ $(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null) == *=* ]]; }
# left right top bottom of the frame a window manager put around the window; none: 0 0 0 0
extents() {
  local e
  e=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null) || true
  if [[ $e == *=* ]]; then echo "${e#*= }" | tr -d ,; else echo "0 0 0 0"; fi
}
# The visible windows of the host, and one that was not among them before.
windows() { xdotool search --onlyvisible --pid "$host_pid" "" 2>/dev/null | sort; }
new_window_id() { comm -13 "$work/before" <(windows) | head -1 | grep .; }
new_window() { wait_for $bound new_window_id >/dev/null && new_window_id; }
mouse() {
  local X Y SCREEN WINDOW
  eval "$(xdotool getmouselocation --shell)"
  echo "$X $Y"
}

# Whether the box is centred on the window: the centre of the box with its frame against the
# centre of the window. The toolkit centres the box less a frame it guesses from its other
# windows' frames, 10 by 40 when they have none (the skinned window): so far off at most.
centred() {
  local x y w h l r t b cx cy
  read -r x y w h <<<"$(geometry "$1")"
  read -r l r t b <<<"$(extents "$1")"
  cx=$((x - l + (l + w + r) / 2)) cy=$((y - t + (t + h + b) / 2))
  placed="$x $y $w $h, frame $l $r $t $b" centre="$cx $cy"
  local dx=$((cx - (X0 + W / 2))) dy=$((cy - (Y0 + H / 2)))
  [ ${dx#-} -le 10 ] && [ ${dy#-} -le 40 ]
}

# Opens the host on a fresh window and waits until it stands centred (and, under openbox,
# was taken in by the window manager); sets main.
open_fresh() {
  check=$1 shot_tag="$mode-$1"
  if [ -d "$demo" ]; then "$demo/brisolt-host" >"$work/host.log" 2>&1 &
  else "$host" --demo "$demo" >"$work/host.log" 2>&1 &
  fi
  host_pid=$!
  main=$(window "^商品分類設置\$") || { cat "$work/host.log" >&2; fail "the main window did not open"; }
  [ "$mode" = none ] || wait_for $bound managed "$main" || fail "openbox did not take the window in"
  wait_for $bound at "$main" "$X0 $Y0 $W $H" || fail "the window opened at \"$(geometry "$main")\", not centred"
  windows >"$work/before"
}
# Closes it with its caption's close button.
close_fresh() {
  shot done
  xdotool mousemove --window "$main" $((W - 2 - 9)) 11 click 1
  wait_for $bound ended "$host_pid" || fail "the close button did not close the window"
  wait "$host_pid" || true
  host_pid=
}

run() {
  mode=$1
  if [ "$mode" = openbox ]; then start_wm "$work" || fail "openbox did not start"; fi

  # The drop-down's list opens right under the drop-down, as wide as it.
  open_fresh list
  xdotool mousemove --window "$main" $((combo_x + combo_w - 8)) $((caption + combo_y + combo_h / 2)) click 1
  local list
  list=$(new_window) || fail "the drop-down's list did not open"
  wait_for $bound at_width "$list" "$((X0 + combo_x)) $((Y0 + caption + combo_y + combo_h)) $combo_w" ||
    fail "the list is at \"$(geometry "$list")\"; the drop-down's bottom left corner is at $((X0 + combo_x)),$((Y0 + caption + combo_y + combo_h)), $combo_w wide"
  xdotool key Escape
  close_fresh

  # The tree's pop-up menu opens with its corner at the mouse.
  open_fresh menu
  xdotool mousemove --window "$main" ${first_major% *} $((${first_major#* } + caption)) click 3
  local menu
  menu=$(new_window) || fail "the tree's pop-up menu did not open"
  wait_for $bound at_corner "$menu" "$(mouse)" || fail "the menu opened at \"$(geometry "$menu")\"; the mouse is at $(mouse)"
  xdotool key Escape
  close_fresh

  # A message box is centred on the window: the warning that a major category with mid
  # categories cannot be deleted (pop-up menu, 刪除), which changes nothing.
  open_fresh box
  xdotool mousemove --window "$main" ${first_major% *} $((${first_major#* } + caption)) click 1
  sleep 0.3
  xdotool click 3
  new_window >/dev/null || fail "the tree's pop-up menu did not open"
  xdotool key Up Return   # the last item, 刪除
  local box
  box=$(window "^警告\$") || fail "no warning box"
  [ "$mode" = none ] || wait_for $bound managed "$box" || fail "openbox did not take the box in"
  wait_for $bound centred "$box" || fail "the box ($placed) is centred on ${centre/ /,}; the window's centre is $((X0 + W / 2)),$((Y0 + H / 2))"
  xdotool key Return
  gone "^警告\$" || fail "the box did not close"
  close_fresh

  # The first drag of the caption moves the window by the drag, less the first step, after
  # which the move starts.
  open_fresh drag
  local i
  xdotool mousemove --window "$main" 300 11 mousedown 1
  sleep 0.2
  for i in $(seq 5); do
    xdotool mousemove_relative -- 5 5
    sleep 0.05
  done
  sleep 0.2
  xdotool mouseup 1
  wait_for $bound at "$main" "$((X0 + 20)) $((Y0 + 20)) $W $H" ||
    fail "a drag of 25,25 moved the window from $X0,$Y0 to \"$(geometry "$main")\", not to $((X0 + 20)),$((Y0 + 20))"
  close_fresh

  if [ -n "${wm_pid:-}" ]; then kill "$wm_pid"; wait "$wm_pid" 2>/dev/null || true; wm_pid=; fi
}

run openbox
run none
echo "fresh: passed under openbox and under no window manager; screenshots in $shots"
