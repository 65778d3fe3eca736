#!/usr/bin/env bash
# The end-to-end test, as a user meets the system: brisolt-host on a fresh demo installation
# under Xvfb, driven only with the mouse and the keyboard (xdotool), then every row checked
# with isql-fb once the host has ended. A second run without the browse right must see the
# refusal and the window closing by itself.
#   run.sh HOST MAKE-RIGHTS XCLOSE SHOTS-DIR
set -euo pipefail
host=$1 make_rights=$2 xclose=$3 shots=$4
rm -rf "$shots"
mkdir -p "$shots"
work=$(mktemp -d /tmp/brisolt-e2e.XXXXXX)
demo=$work/demo
xvfb_pid=
host_pid=
cleanup() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "e2e: FAILED: $*" >&2; shot failure || true; exit 1; }
step=0
shot() { step=$((step + 1)); import -window root "$shots/$(printf %02d $step)-$1.png" 2>/dev/null || true; }

# A display of our own.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(head -1 "$work/display")
export QT_QPA_PLATFORM=xcb
unset BRISOLT_CONNECTIONS

# Waits for a top-level window whose title matches, prints its id.
window() {
  local id
  for _ in $(seq "${2:-100}"); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
gone() {
  for _ in $(seq "${2:-100}"); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}
# Mouse and keys, at window-relative positions of the layout.
click() { xdotool mousemove --window "$1" "$2" "$3" click "${4:-1}"; sleep 0.5; }
key() { xdotool key "$@"; sleep 0.5; }
# Replaces the text of the field under the pointer, typed as a user types it.
typein() { key ctrl+a; xdotool type --delay 120 "$1"; sleep 0.5; }
# Answers the message box with the given title by its default button (Enter).
answer() {
  local box
  box=$(window "^$1\$" 50) || fail "no box \"$1\" ($2)"
  shot "$2"
  xdotool windowfocus --sync "$box" 2>/dev/null || true
  key Return
  gone "^$1\$" 50 || fail "box \"$1\" did not close ($2)"
}

# ---- first run: all rights -------------------------------------------------------------
"$host" --demo "$demo" >"$work/host.log" 2>&1 &
host_pid=$!
main=$(window "^商品分類設置\$" 300) || { cat "$work/host.log" >&2; fail "the main window did not open"; }
sleep 0.5
shot opened

# Open the mid category A0101 (葉菜類): click the first major category, open it and go down
# to its first mid category with the keys, then click the tree's empty space, which acts on
# the selected node.
click "$main" 60 69
key Right
key Down
click "$main" 100 380
shot mid-category-open

# A new minor category through the header: code, name, tax kind, profit, F2.
click "$main" 330 14; typein 1009
click "$main" 543 14; typein 端對端新增
click "$main" 405 38; typein 免稅
click "$main" 560 38; typein 12.5
shot header-new
key F2
sleep 0.5
shot added

# Overwrite 1002 through the header: the question is answered Yes.
click "$main" 330 14; typein 1002
click "$main" 543 14; typein 小白菜特選
click "$main" 405 38; typein 應稅
click "$main" 560 38; typein 20
key F2
answer "確認" overwrite-question

# Tax kind by propagation: the tax-kind cell of 1002 (second row), then the title above it.
click "$main" 418 104
click "$main" 418 69
answer "確認" propagation-question

# Delete 1003 (third row) with the grid's pop-up menu: 新增, 刪除.
click "$main" 300 122
click "$main" 300 122 3
sleep 0.3
key Down
key Down
shot popup-menu
key Return
answer "確認" delete-question
shot deleted

# Mark machines 01 and 02 for 1001 (first row).
click "$main" 300 87
click "$main" 767 27
dlg=$(window "^匯出選擇_前台\$" 50) || fail "the export dialog did not open"
sleep 0.3
click "$dlg" 100 36; key space
click "$dlg" 100 55; key space
shot export-ticks
key Return
gone "^匯出選擇_前台\$" 50 || fail "the export dialog did not close"
shot exported

# Close the window as its close button does.
"$xclose" "$main"
for _ in $(seq 100); do kill -0 "$host_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$host_pid" 2>/dev/null; then shot still-open; fail "the window did not close"; fi
wait "$host_pid" || true
host_pid=
grep -q "ShowForm returned 0" "$work/host.log" || { cat "$work/host.log" >&2; fail "ShowForm did not return 0"; }

# ---- the database, as isql sees it --------------------------------------------------------
export FIREBIRD_LOCK=$demo/firebird/lock FIREBIRD_TMP=$demo/firebird/tmp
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
"$demo/brisolt-host" >"$work/host2.log" 2>&1 &
host_pid=$!
window "^商品分類設置\$" 300 >/dev/null || { cat "$work/host2.log" >&2; fail "the window did not open without the browse right"; }
shot refused-opened
answer "訊息" refusal
for _ in $(seq 100); do kill -0 "$host_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$host_pid" 2>/dev/null && fail "the refused window did not close by itself"
wait "$host_pid" || true
host_pid=
grep -q "ShowForm returned 0" "$work/host2.log" || { cat "$work/host2.log" >&2; fail "ShowForm did not return 0 after the refusal"; }
shot refused-closed

echo "e2e: passed; screenshots in $shots"
