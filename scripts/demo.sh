#!/usr/bin/env bash
# Runs the demo: set-up, build, then a complete demo installation in DIR (default
# ~/brisolt-demo) opened in brisolt-host. Needs a display (X11); without one it says so.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
bash scripts/setup.sh
. scripts/configure.sh
configure_build build
cmake --build build -j"$(nproc)" --target brisolt-host Brisolt
exec build/host/brisolt-host --demo "${1:-$HOME/brisolt-demo}"
