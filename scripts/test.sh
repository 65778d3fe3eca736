#!/usr/bin/env bash
# Runs every test on a fresh Debian 12 machine: set-up, build, the whole test suite
# (unit, window, server and end-to-end tests), then the platform unit tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the server tests under ThreadSanitizer, and
# the rights-file fuzzer for a bounded time.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
bash scripts/setup.sh
jobs=$(nproc)

echo "== build"
. scripts/configure.sh
configure_build build
cmake --build build -j"$jobs"

status=0
echo "== Firebird server for the server tests"
fbrun=$(mktemp -d /tmp/brisolt-fbserver.XXXXXX)
trap 'bash "$top/scripts/fbserver.sh" stop "$fbrun"; rm -rf "$fbrun"' EXIT
bash scripts/fbserver.sh start "$fbrun"
set -a; . "$fbrun/env"; set +a
echo "== tests"
ctest --test-dir build --output-on-failure -j"$(( jobs > 4 ? 4 : jobs ))" || status=1

echo "== platform unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRISOLT_SANITIZE=ON \
  -DBRISOLT_PLATFORM_ONLY=ON -DBRISOLT_TESTS=ON -DBRISOLT_BENCH=OFF -DBRISOLT_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$(( jobs > 4 ? 4 : jobs ))" || status=1

echo "== server tests under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISOLT_TSAN=ON -DBRISOLT_SANITIZE=OFF \
  -DBRISOLT_PLATFORM_ONLY=OFF -DBRISOLT_BENCH=OFF -DBRISOLT_FUZZ=OFF -DBRISOLT_WERROR=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target server_workstations server_hangs server_lost_commit server_grants
TSAN_OPTIONS="halt_on_error=1 die_after_fork=0 second_deadlock_stack=1 suppressions=$top/tests/support/tsan.supp" \
  ctest --test-dir build-tsan -R '^server_' --output-on-failure -j"$(( jobs > 4 ? 4 : jobs ))" || status=1

if [ -f tests/fuzz/CMakeLists.txt ]; then
  echo "== rights-file fuzzer"
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DBRISOLT_FUZZ=ON -DBRISOLT_PLATFORM_ONLY=ON -DBRISOLT_TESTS=ON -DBRISOLT_BENCH=OFF -DBRISOLT_WERROR=ON >/dev/null
  cmake --build build-fuzz -j"$jobs" --target fuzz_datapacket
  bash tests/fuzz/run.sh build-fuzz/tests/fuzz/fuzz_datapacket "${FUZZ_SECONDS:-60}" || status=1
fi

if [ "$status" -ne 0 ]; then
  echo "SOME TESTS FAILED"
else
  echo "ALL TESTS PASSED"
fi
exit "$status"
