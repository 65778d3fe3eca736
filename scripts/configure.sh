# Sourced by the test command, the demo and the screenshot: all three build in build/, so
# they configure it with one and the same set of options, every option named, and none of
# them changes the cache the others build with.
#   configure_build DIR
configure_source=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
configure_build() {
  cmake -S "$configure_source" -B "$1" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISOLT_WERROR=ON -DBRISOLT_TESTS=ON -DBRISOLT_BENCH=ON \
    -DBRISOLT_SANITIZE=OFF -DBRISOLT_PLATFORM_ONLY=OFF -DBRISOLT_FUZZ=OFF >/dev/null
}
