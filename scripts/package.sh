#!/usr/bin/env bash
# Makes the Debian package build-package/brisolt_<version>_<arch>.deb: set-up, a build for
# the prefix /usr without tests and benchmarks, CPack. Install it with
#   apt install ./build-package/brisolt_*.deb
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
bash scripts/setup.sh --demo
. scripts/configure.sh
configure_plain build-package -DCMAKE_INSTALL_PREFIX=/usr
cmake --build build-package -j"$(nproc)"
rm -f build-package/brisolt_*.deb
(cd build-package && cpack -G DEB >/dev/null)
ls "$top"/build-package/brisolt_*.deb
