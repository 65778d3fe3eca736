# Sourced by the tests that need a real X server: a private Xvfb (and a window manager)
# per test, so that any number of them can run at once.

# wait_for SECONDS CMD...: polls CMD until it succeeds; fails when SECONDS have passed.
wait_for() {
  local bound=$1 end
  shift
  end=$((SECONDS + bound))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# start_xvfb DIR WIDTHxHEIGHT: an Xvfb on the first free display, which it picks itself
# (-displayfd), so that two of them never meet; sets DISPLAY and xvfb_pid. Without
# -noreset the server resets whenever its last client leaves, and a client that connects
# during the reset is refused.
start_xvfb() {
  local dir=$1 size=$2
  : >"$dir/display"
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "${size}x24" 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  wait_for 60 test -s "$dir/display" || { cat "$dir/xvfb.log" >&2; return 1; }
  export DISPLAY=:$(head -1 "$dir/display")
}

# start_wm DIR: openbox with its stock settings on DISPLAY; sets wm_pid. Ready once it has
# announced itself on the root window.
start_wm() {
  local dir=$1
  openbox --sm-disable >"$dir/openbox.log" 2>&1 &
  wm_pid=$!
  wait_for 60 wm_running || { cat "$dir/openbox.log" >&2; return 1; }
}
wm_running() {
  local check
  check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) || return 1
  [[ "$check" == *"window id #"* ]] && xprop -id "${check##* }" _NET_WM_NAME >/dev/null 2>&1
}

stop_x() {
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  wm_pid= xvfb_pid=
}

# What a script that runs a host on its own X server leaves at exit: the host (host_pid),
# the servers, its work folder (work).   trap end_session EXIT
end_session() {
  [ -n "${host_pid:-}" ] && kill "$host_pid" 2>/dev/null || true
  stop_x
  rm -rf "$work"
}

# Top-level windows shown with a title matching $1; the waits are bounded by $bound seconds.
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 | grep .; }
window() { wait_for $bound visible "$1" >/dev/null && visible "$1"; }   # prints its id once there
hidden() { ! visible "$1" >/dev/null; }
gone() { wait_for $bound hidden "$1"; }
ended() { ! kill -0 "$1" 2>/dev/null; }

# shot NAME: the screen into $shots, numbered in order, after ${shot_tag} when set.
step=0
shot() { step=$((step + 1)); import -window root "$shots/$(printf %02d $step)-${shot_tag:+$shot_tag-}$1.png" 2>/dev/null || true; }
