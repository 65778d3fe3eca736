#!/usr/bin/env bash
# The skinned frame as the user meets it, under a real window manager (openbox) and under
# none: brisolt-host on a demo installation under Xvfb, the window and a category dialog
# centred with their captions, and the caption's roll-up, maximise by double click, move,
# size and close driven with xdotool.
#   frame.sh HOST SHOTS-DIR
set -euo pipefail
host=$1 shots=$2
. "$(dirname "${BASH_SOURCE[0]}")/../support/xserver.sh"
rm -rf "$shots"
mkdir -p "$shots"
work=$(mktemp -d /tmp/brisolt-frame.XXXXXX)
demo=$work/demo
host_pid=
trap end_session EXIT

bound=60
mode=
fail() { echo "frame ($mode): FAILED: $*" >&2; shot failure || true; exit 1; }

start_xvfb "$work" 1280x1024 || fail "Xvfb did not start"
export QT_QPA_PLATFORM=xcb
unset BRISOLT_CONNECTIONS

geometry() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $WIDTH $HEIGHT"
}
at() { [ "$(geometry "$1")" = "$2" ]; }
managed() { [[ $(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null) == *=* ]]; }
# Waits until the window stands at "X Y WIDTH HEIGHT" on the screen.
expect_at() { wait_for $bound at "$1" "$2" || fail "$3: the window is at \"$(geometry "$1")\", expected \"$2\""; }
# Mouse input at window positions, paced as a user's hand.
click() { xdotool mousemove --window "$1" "$2" "$3" click "${4:-1}"; sleep 0.3; }
drag() {   # window x y dx dy: pressed, moved in ten steps as a hand does, released
  local i
  xdotool mousemove --window "$1" "$2" "$3" mousedown 1
  sleep 0.2
  for i in $(seq 10); do
    xdotool mousemove_relative -- $(($4 * i / 10 - $4 * (i - 1) / 10)) $(($5 * i / 10 - $5 * (i - 1) / 10))
    sleep 0.05
  done
  sleep 0.2
  xdotool mouseup 1
  sleep 0.3
}

caption=22
W=870 H=$((489 + caption))
run() {
  mode=$1 shot_tag=$1
  if [ "$mode" = openbox ]; then start_wm "$work" || fail "openbox did not start"; fi
  if [ -d "$demo" ]; then "$demo/brisolt-host" >"$work/host.log" 2>&1 &
  else "$host" --demo "$demo" >"$work/host.log" 2>&1 &
  fi
  host_pid=$!
  local main
  main=$(window "^商品分類設置\$") || { cat "$work/host.log" >&2; fail "the main window did not open"; }
  # A window manager has taken the window in once it has told it its frame.
  [ "$mode" = none ] || wait_for $bound managed "$main" || fail "openbox did not take the window in"
  # The whole window, caption included, centred on the screen.
  expect_at "$main" "$(((1280 - W) / 2)) $(((1024 - H) / 2)) $W $H" "centred"
  shot opened

  # Roll-up (the button left of close) folds the window to its caption and back.
  local x=$((W - 2 - 18 - 1 - 9))
  click "$main" $x 11
  expect_at "$main" "$(((1280 - W) / 2)) $(((1024 - H) / 2)) $W $caption" "rolled up"
  shot rolled-up
  click "$main" $x 11
  expect_at "$main" "$(((1280 - W) / 2)) $(((1024 - H) / 2)) $W $H" "unrolled"

  # A double click on the caption maximises, another restores.
  xdotool mousemove --window "$main" 400 11 click --repeat 2 --delay 80 1
  expect_at "$main" "0 0 1280 1024" "maximised"
  shot maximised
  xdotool mousemove --window "$main" 400 11 click --repeat 2 --delay 80 1
  expect_at "$main" "$(((1280 - W) / 2)) $(((1024 - H) / 2)) $W $H" "restored"

  # Moved by the caption, sized by the bottom right corner. A move starts once the pointer
  # has gone some way (here its first step), and the window follows from there.
  drag "$main" 300 11 -100 60
  expect_at "$main" "$(((1280 - W) / 2 - 90)) $(((1024 - H) / 2 + 54)) $W $H" "moved"
  drag "$main" 300 11 100 -60
  expect_at "$main" "$(((1280 - W) / 2 - 90 + 90)) $(((1024 - H) / 2 + 54 - 54)) $W $H" "moved back"
  drag "$main" 300 11 -100 60
  expect_at "$main" "$(((1280 - W) / 2 - 90)) $(((1024 - H) / 2 + 54)) $W $H" "moved again"
  drag "$main" $((W - 1)) $((H - 1)) 60 40
  expect_at "$main" "$(((1280 - W) / 2 - 90)) $(((1024 - H) / 2 + 54)) $((W + 60)) $((H + 40))" "sized"
  shot moved-and-sized

  # The major category dialog from the tree's pop-up menu: centred, caption included; closed
  # by its caption's close button.
  click "$main" 60 $((69 + caption))
  click "$main" 60 $((69 + caption)) 3
  sleep 0.3
  xdotool key Down
  sleep 0.3
  xdotool key Return
  local dlg
  dlg=$(window "^大類資料編輯\$") || fail "the major category dialog did not open"
  expect_at "$dlg" "$(((1280 - 377) / 2)) $(((1024 - 159 - caption) / 2)) 377 $((159 + caption))" "dialog centred"
  shot dialog
  click "$dlg" $((377 - 2 - 9)) 11
  gone "^大類資料編輯\$" || fail "the dialog's close button did not close it"

  # The caption's close button closes the window and ends the call.
  click "$main" $((W + 60 - 2 - 9)) 11
  wait_for $bound ended "$host_pid" || fail "the close button did not close the window"
  wait "$host_pid" || true
  host_pid=
  grep -q "ShowForm returned 0" "$work/host.log" || { cat "$work/host.log" >&2; fail "ShowForm did not return 0"; }
  if [ -n "${wm_pid:-}" ]; then kill "$wm_pid"; wait "$wm_pid" 2>/dev/null || true; wm_pid=; fi
}

run openbox
run none
echo "frame: passed under openbox and under no window manager; screenshots in $shots"
