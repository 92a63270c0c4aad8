#!/usr/bin/env bash
# Builds the Debian package of the programs (installed under /usr) into build-package/package/
# and prints its name.  Install it with: sudo apt-get install ./build-package/package/*.deb
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/deps.sh"
ostrevan_install_missing build
out="$top/build-package"
cmake -S "$top" -B "$out" -DCMAKE_BUILD_TYPE=Release -DOSTREVAN_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$out" -j"$(nproc)"
rm -f "$out"/package/*.deb
(cd "$out" && cpack -G DEB >/dev/null)
ls "$out"/package/*.deb
