#!/usr/bin/env bash
# The programs' own conventions: --help on stdout with exit 0, --version, an option they do
# not know on stderr with exit 2; and each program's options and version are the ones its
# manual page describes.
set -uo pipefail
: "${HOST:?}" "${DUMP:?}" "${MAN_DIR:?}" "${VERSION:?}"
work=$(mktemp -d "${TMPDIR:-/tmp}/brisolt-options-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# program | arguments | exit | the stream that holds the text | what it holds (a regex)
cases=(
  "$HOST|--help|0|stdout|^usage: brisolt-host "
  "$HOST|--check --help|0|stdout|^usage: brisolt-host "
  "$HOST|--version|0|stdout|^brisolt-host $VERSION\$"
  "$HOST|--bogus|2|stderr|^usage: brisolt-host "
  "$HOST|--demo|2|stderr|^usage: brisolt-host "
  "$HOST|--check --lib x|2|stderr|^usage: brisolt-host "
  "$DUMP|--help|0|stdout|^usage: datapacket-dump "
  "$DUMP|--help no-such-file|0|stdout|^usage: datapacket-dump "
  "$DUMP|--version|0|stdout|^datapacket-dump $VERSION\$"
  "$DUMP|--bogus|2|stderr|^usage: datapacket-dump "
  "$DUMP||2|stderr|^usage: datapacket-dump "
  "$DUMP|--codepage|2|stderr|^usage: datapacket-dump "
)
for c in "${cases[@]}"; do
  IFS='|' read -r exe args want stream pattern <<<"$c"
  name="$(basename "$exe") $args"
  # shellcheck disable=SC2086
  env -u DISPLAY -u WAYLAND_DISPLAY "$exe" $args >"$work/stdout" 2>"$work/stderr"
  got=$?
  [ "$got" -eq "$want" ] || fail "$name: exit $got, not $want"
  other=stderr; [ "$stream" = stderr ] && other=stdout
  grep -Eq "$pattern" "$work/$stream" || fail "$name: $stream is '$(cat "$work/$stream")'"
  [ ! -s "$work/$other" ] || fail "$name: $other is '$(cat "$work/$other")'"
done

# The options --help names and the options the manual page describes are the same.
options() { grep -Eo -- '--[a-z][a-z-]*' | sort -u; }
for exe in "$HOST" "$DUMP"; do
  prog=$(basename "$exe")
  "$exe" --help | options >"$work/help"
  LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$MAN_DIR/$prog.1" 2>/dev/null | col -b | options >"$work/man"
  [ -s "$work/help" ] || fail "$prog: --help names no option"
  grep -q "^\.TH .* \"Brisolt $VERSION\"" "$MAN_DIR/$prog.1" || fail "$prog.1: its header does not name Brisolt $VERSION"
  diff "$work/help" "$work/man" >"$work/diff" ||
    fail "$prog: --help and the manual page differ (< help, > page): $(cat "$work/diff")"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "options: all ${#cases[@]} cases and both manual pages agree"
