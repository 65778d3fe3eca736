#!/usr/bin/env bash
# run.sh BINARY SECONDS: runs the fuzzer over the seed corpus for a bounded time; a crash,
# a sanitizer report or a timeout fails the run and leaves the input in the artifacts folder.
set -euo pipefail
bin=${1:?usage: run.sh BINARY SECONDS}
seconds=${2:-60}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d /tmp/fuzz_datapacket.XXXXXX)
mkdir -p "$work/corpus" "$work/artifacts"
echo "fuzz_datapacket: ${seconds}s over $(ls "$here/corpus" | wc -l) seed files; artifacts in $work/artifacts"
status=0
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  "$bin" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$work/artifacts/" -print_final_stats=1 \
    "$work/corpus" "$here/corpus" >"$work/log" 2>&1 || status=$?
tail -n 15 "$work/log"
if [ "$status" -ne 0 ] || ls "$work/artifacts" | grep -q .; then
  echo "fuzz_datapacket: FAILED (exit $status); log and inputs in $work"
  exit 1
fi
rm -rf "$work"
echo "fuzz_datapacket: no crash"
