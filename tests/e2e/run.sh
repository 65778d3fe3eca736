#!/usr/bin/env bash
# The end-to-end test, as a user meets the system: brisolt-host on a fresh demo installation
# on a private Xvfb with a real window manager (openbox), driven only with the mouse and the
# keyboard (xdotool), the window closed with the close button of its caption, then every
# row checked with isql-fb once the host has ended. A second run without the browse right
# must see the refusal and the window closing by itself.
#   run.sh HOST MAKE-RIGHTS SHOTS-DIR
set -euo pipefail
host=$1 make_rights=$2 shots=$3
. "$(dirname "${BASH_SOURCE[0]}")/../support/xserver.sh"
rm -rf "$shots"
mkdir -p "$shots"
work=$(mktemp -d /tmp/brisolt-e2e.XXXXXX)
demo=$work/demo
host_pid=
trap end_session EXIT

# Every wait is for a condition, bounded by this many seconds; the sleeps below only pace
# the input as a user's hands would.
bound=60

fail() { echo "e2e: FAILED: $*" >&2; shot failure || true; exit 1; }

# Positions in the client areas (x y from the top left corner, the layouts' pixels): the one
# place to change when a layout moves. The main window draws its own caption (the skin's,
# caption_height high) above its client area; the export dialog has the window manager's.
declare -A at=(
  [first-major]="60 69"        # the first major category in the tree
  [tree-space]="100 380"       # the tree's empty space: acts on the selected node
  [code]="330 14" [name]="543 14" [tax-kind]="405 38" [profit]="560 38"   # the header
  [row1]="300 87" [row2]="300 104" [row3]="300 122"                     # grid rows
  [row2-tax-kind]="418 104" [tax-kind-title]="418 69"
  [export]="767 27"            # the export button
  [machine1]="100 36" [machine2]="100 55"   # rows of the export dialog's list
)
caption_height=22
caption_close="859 11"         # the close button at the right end of the main window's caption

# ---- the desktop ----------------------------------------------------------------------
start_xvfb "$work" 1280x1024 || fail "Xvfb did not start"
start_wm "$work" || fail "openbox did not start"
export QT_QPA_PLATFORM=xcb
unset BRISOLT_CONNECTIONS

# Every character the test types has a key of its own from the start, as with an input
# method. Otherwise xdotool binds a spare key per character and unbinds it some 60 ms
# later, and a client that reads the key map after that (a busy machine) sees nothing.
bind_keys() {
  local free cp args=()
  mapfile -t free < <(xmodmap -pke | awk 'NF == 3 { print $2 }')
  for cp in $(printf %s "$*" | iconv -f UTF-8 -t UTF-32LE | od -An -v -tu4 | tr -s ' ' '\n' | sort -un); do
    [ "$cp" -gt 127 ] || continue
    [ ${#free[@]} -gt 1 ] || fail "no free key codes left"   # one stays free for xdotool
    args+=(-e "keycode ${free[0]} = $(printf 'U%04X' "$cp")")
    free=("${free[@]:1}")
  done
  [ ${#args[@]} -eq 0 ] || xmodmap "${args[@]}"
}
bind_keys 端對端新增 免稅 小白菜特選 應稅

# Gives the window the keyboard and waits until the X server sends keys there: keys sent
# earlier would go to the window that had it.
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
focus() {
  xdotool windowactivate "$1" 2>/dev/null || true
  wait_for $bound focused "$1" || fail "$2 did not get the keyboard"
}
# Mouse and keys, at the named positions of the table above.
click() {
  local xy=${at[$2]:?no position $2} top=0
  [ "$1" != "$main" ] || top=$caption_height
  xdotool mousemove --window "$1" ${xy% *} $((${xy#* } + top)) click "${3:-1}"
  sleep 0.5
}
key() { xdotool key "$@"; sleep 0.5; }
# Replaces the text of the field under the pointer, typed as a user types it.
typein() { key ctrl+a; xdotool type --delay 120 "$1"; sleep 0.5; }
# Answers the message box with the given title by its default button (Enter); the main
# window, when there is one, has the keyboard again afterwards.
answer() {
  local box
  box=$(window "^$1\$") || fail "no box \"$1\" ($2)"
  shot "$2"
  focus "$box" "the box \"$1\""
  key Return
  gone "^$1\$" || fail "box \"$1\" did not close ($2)"
  [ -z "$main" ] || focus "$main" "the main window"
}

# Closes the main window as a user does: a click on the close button of its caption.
close_window() {
  xdotool mousemove --window "$1" ${caption_close% *} ${caption_close#* }
  sleep 0.3
  xdotool click 1
}

# ---- first run: all rights -------------------------------------------------------------
main=
"$host" --demo "$demo" >"$work/host.log" 2>&1 &
host_pid=$!
main=$(window "^商品分類設置\$") || { cat "$work/host.log" >&2; fail "the main window did not open"; }
focus "$main" "the main window"
shot opened

# Open the mid category A0101 (葉菜類): click the first major category, open it and go down
# to its first mid category with the keys, then click the tree's empty space.
click "$main" first-major
key Right
key Down
click "$main" tree-space
shot mid-category-open

# A new minor category through the header: code, name, tax kind, profit, F2.
click "$main" code; typein 1009
click "$main" name; typein 端對端新增
click "$main" tax-kind; typein 免稅
click "$main" profit; typein 12.5
shot header-new
key F2
shot added

# Overwrite 1002 through the header: the question is answered Yes.
click "$main" code; typein 1002
click "$main" name; typein 小白菜特選
click "$main" tax-kind; typein 應稅
click "$main" profit; typein 20
key F2
answer "確認" overwrite-question

# Tax kind by propagation: the tax-kind cell of 1002, then the title above it.
click "$main" row2-tax-kind
click "$main" tax-kind-title
answer "確認" propagation-question

# Delete 1003 with the grid's pop-up menu: 新增, 刪除.
click "$main" row3
click "$main" row3 3
key Down
key Down
shot popup-menu
key Return
answer "確認" delete-question
shot deleted

# Mark machines 01 and 02 for 1001.
click "$main" row1
click "$main" export
dlg=$(window "^匯出選擇_前台\$") || fail "the export dialog did not open"
focus "$dlg" "the export dialog"
click "$dlg" machine1; key space
click "$dlg" machine2; key space
shot export-ticks
key Return
gone "^匯出選擇_前台\$" || fail "the export dialog did not close"
focus "$main" "the main window"
shot exported

close_window "$main"
wait_for $bound ended "$host_pid" || { shot still-open; fail "the window did not close"; }
wait "$host_pid" || true
host_pid=
grep -q "ShowForm returned 0" "$work/host.log" || { cat "$work/host.log" >&2; fail "ShowForm did not return 0"; }

# ---- the database, as isql sees it --------------------------------------------------------
mkdir -p "$work/fb/lock" "$work/fb/tmp"
export FIREBIRD_LOCK=$work/fb/lock FIREBIRD_TMP=$work/fb/tmp
sql() {
  printf 'SET HEADING OFF;\n%s\n' "$1" |
    isql-fb -q -u SYSDBA "$demo/demo.fdb" 2>&1 | iconv -f CP950 -t UTF-8 | sed 's/[[:space:]]\+/ /g; s/^ //; s/ $//' | sed '/^$/d'
}
expect() {
  local got
  got=$(sql "$1")
  if [ "$got" != "$2" ]; then
    echo "e2e: $1" >&2
    echo "  expected: $2" >&2
    echo "  got:      $got" >&2
    exit 1
  fi
}
today=$(date +%Y/%m/%d)
expect "SELECT PD_ITEMID, PD_ITEMNAME, PD_GRPID, TAX_KIND, DEF_PROFIT, SORT_ORD, SUBSIDY_YN, LOCAL_SUBSIDY_YN, D_PROFIT1, CHG_DATE FROM PROD_ITEM WHERE PD_ITEMID = '1009';" \
  "1009 端對端新增 A0101 應稅 12.50000000000000 99 N N 0.000000000000000 $today"
expect "SELECT PD_ITEMNAME, TAX_KIND, DEF_PROFIT, CHG_DATE FROM PROD_ITEM WHERE PD_ITEMID = '1002';" \
  "小白菜特選 應稅 20.00000000000000 $today"
expect "SELECT PD_ITEMNAME, TAX_KIND, CHG_DATE FROM PROD_ITEM WHERE PD_ITEMID = '1001';" \
  "高麗菜 免稅 2026/12/01"
expect "SELECT COUNT(*) FROM PROD_ITEM WHERE PD_ITEMID = '1003';" "0"
expect "SELECT MCH_NO, STATE, CHG_DATE FROM PROD_ITEM_MCH WHERE PD_ITEMID = '1001' ORDER BY MCH_NO;" \
  "01 INSERT $today
02 INSERT $today"
expect "SELECT COUNT(*) FROM PROD_ITEM_MCH WHERE PD_ITEMID <> '1001';" "0"
expect "SELECT (SELECT COUNT(*) FROM PROD_TOPITEM WHERE SORT_ORD IS NULL) + (SELECT COUNT(*) FROM PROD_HIITEM WHERE SORT_ORD IS NULL) + (SELECT COUNT(*) FROM PROD_ITEM WHERE SORT_ORD IS NULL) FROM RDB\$DATABASE;" "0"
expect "SELECT Form_caption, master_table FROM SYS_FORMDATA WHERE Form_name = 'FormItemTree';" "商品分類設置 PROD_ITEM"
chg_time=$(sql "SELECT CHG_TIME FROM PROD_ITEM_MCH WHERE PD_ITEMID = '1001' AND MCH_NO = '01';")
[[ "$chg_time" =~ ^[0-9]{8}-[0-9]{6}\ [0-9]{3}$ ]] || fail "change time \"$chg_time\" is not yyyymmdd-hhnnss zzz"

# ---- second run: no browse right -----------------------------------------------------------

"$make_rights" "$demo/Power.dat" 0 1 1 1
main=
"$demo/brisolt-host" >"$work/host2.log" 2>&1 &
host_pid=$!
window "^商品分類設置\$" >/dev/null || { cat "$work/host2.log" >&2; fail "the window did not open without the browse right"; }
shot refused-opened
answer "訊息" refusal
wait_for $bound ended "$host_pid" || fail "the refused window did not close by itself"
wait "$host_pid" || true
host_pid=
grep -q "ShowForm returned 0" "$work/host2.log" || { cat "$work/host2.log" >&2; fail "ShowForm did not return 0 after the refusal"; }
shot refused-closed

echo "e2e: passed; screenshots in $shots"
