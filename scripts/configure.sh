# Sourced by the test command, the screenshot, the demo and the package script, each
# configuring with every option named. The test command and the screenshot share build/, so
# they configure it with one and the same set; the demo (build-demo/) and the package
# (build-package/) build without tests and benchmarks, in folders of their own, so that none of
# them changes the cache another builds with.
#   configure_build DIR          the test command's build: tests and benchmarks on
#   configure_plain DIR [ARG...]  without tests and benchmarks; ARGs go to cmake
configure_source=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
configure_build() {
  cmake -S "$configure_source" -B "$1" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISOLT_WERROR=ON -DBRISOLT_TESTS=ON -DBRISOLT_BENCH=ON \
    -DBRISOLT_SANITIZE=OFF -DBRISOLT_PLATFORM_ONLY=OFF -DBRISOLT_FUZZ=OFF >/dev/null
}
configure_plain() {
  local dir=$1; shift
  cmake -S "$configure_source" -B "$dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISOLT_WERROR=ON -DBRISOLT_TESTS=OFF -DBRISOLT_BENCH=OFF \
    -DBRISOLT_SANITIZE=OFF -DBRISOLT_PLATFORM_ONLY=OFF -DBRISOLT_FUZZ=OFF "$@" >/dev/null
}
