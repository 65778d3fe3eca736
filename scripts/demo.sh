#!/usr/bin/env bash
# Runs the demo: set-up, build, then a complete demo installation in DIR (default
# ~/brisolt-demo) opened in brisolt-host. Needs a display (X11); without one it says so.
# Builds in build-demo/ without the tests and benchmarks, so it needs neither GoogleTest nor
# Google Benchmark.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
bash scripts/setup.sh --demo
. scripts/configure.sh
configure_plain build-demo
cmake --build build-demo -j"$(nproc)" --target brisolt-host Brisolt
exec build-demo/host/brisolt-host --demo "${1:-$HOME/brisolt-demo}"
