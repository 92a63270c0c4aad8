#!/usr/bin/env bash
# Builds the programs and starts the analyzer in the run folder (default: ./run).  The
# first time, when the folder has no CONFIG.OSC yet, the setup program runs there first.
# Installs only the packages building and running need (scripts/deps.sh, list "build").
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/deps.sh"
ostrevan_install_missing build
run_dir=${1:-"$top/run"}
cmake -S "$top" -B "$top/build-app" -DCMAKE_BUILD_TYPE=Release -DOSTREVAN_TESTS=OFF >/dev/null
cmake --build "$top/build-app" -j"$(nproc)" --target vantori kelmid help_pages >/dev/null
mkdir -p "$run_dir"
cp -f "$top"/build-app/bin/hlp_*.dat "$run_dir"/ 2>/dev/null || true
cd "$run_dir"
if [ ! -e CONFIG.OSC ]; then
    "$top/build-app/bin/kelmid" || true
fi
exec "$top/build-app/bin/vantori"
