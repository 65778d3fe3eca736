#!/usr/bin/env bash
# The build without tests and benchmarks, as the demo and the package make it: configure
# never looks for GoogleTest or Google Benchmark. Both are poisoned on the prefix path (a
# config that fails when read); the same configure with the tests on must then fail, or the
# poison proved nothing.
set -uo pipefail
: "${SOURCE_DIR:?}" "${CMAKE:?}" "${GENERATOR:?}"
work=$(mktemp -d "${TMPDIR:-/tmp}/brisolt-configure-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
for pkg in GTest benchmark; do
  mkdir -p "$work/poison/lib/cmake/$pkg"
  echo "message(FATAL_ERROR \"$pkg was looked for\")" >"$work/poison/lib/cmake/$pkg/${pkg}Config.cmake"
done
configure() {   # configure DIR TESTS BENCH
  "$CMAKE" -S "$SOURCE_DIR" -B "$work/$1" -G "$GENERATOR" -DCMAKE_PREFIX_PATH="$work/poison" \
    -DBRISOLT_TESTS="$2" -DBRISOLT_BENCH="$3" -DBRISOLT_WERROR=ON >"$work/$1.log" 2>&1
}

if configure off OFF OFF; then
  "$CMAKE" --build "$work/off" --target help >"$work/targets" 2>&1
  for t in Brisolt brisolt-host datapacket-dump install package; do
    grep -q "^$t:" "$work/targets" || fail "no target $t without the tests"
  done
  # The benchmarks ask for the tests' support: asked for alone, they are left out.
  grep -Eq '^(unit_|windows_|host_check|tree_bench)' "$work/targets" && fail "test or benchmark targets without the tests"
else
  fail "configure with BRISOLT_TESTS=OFF BRISOLT_BENCH=OFF: $(grep -A3 'Error' "$work/off.log")"
fi
configure bench-only OFF ON || fail "configure with only BRISOLT_BENCH=ON: $(grep -A3 'Error' "$work/bench-only.log")"

if configure on ON OFF; then
  fail "with the tests on, the poisoned GoogleTest was not read"
else
  grep -q "GTest was looked for" "$work/on.log" || fail "with the tests on: $(grep -A3 'Error' "$work/on.log")"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "configure without tests and benchmarks: needs neither"
