#!/usr/bin/env bash
# The browser build: `web.sh build` makes build-web/site/ (index.html, the script, the
# AudioWorklet, the module and its help pages), `web.sh serve PORT` serves that folder on
# localhost, `web.sh test` builds it and runs the browser host's checks and the page in
# headless Chromium, `web.sh bench [SECONDS [ROUNDS]]` measures the analyzer there with a
# tone, each round side by side with the desktop's (scripts/bench-desktop.sh).
# Emscripten and Chromium come from Debian (scripts/deps.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/deps.sh"
out="$top/build-web"
# Debian's Emscripten runs its JavaScript tools with whatever node is on the PATH; the
# modules they need are Debian's.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

build() {
    ostrevan_install_missing web
    mkdir -p "$out/help" "$out/site"
    # The help pages, made by the native page maker.
    c++ -std=c++20 -O1 -I"$top" "$top/data/make_help_page.cpp" "$top/data/help_page.cpp" \
        -o "$out/make_help_page"
    for lang in eng ita; do
        "$out/make_help_page" "$top/data/help_$lang.txt" "$out/help/hlp_$lang.dat"
    done
    emcmake cmake -S "$top/web" -B "$out/cmake" -DCMAKE_BUILD_TYPE=Release \
        -DOSTREVAN_HELP_DIR="$out/help" >/dev/null
    cmake --build "$out/cmake" -j"${OSTREVAN_JOBS:-6}"
    cp "$out/cmake/ostrevan.js" "$out/cmake/ostrevan.wasm" "$out/cmake/ostrevan.data" \
        "$top/web/index.html" "$top/web/page.js" "$top/web/ostrevan.css" \
        "$top/web/recorder_worklet.js" "$out/site/"
    echo "web build: $out/site"
}

serve() {
    local port=${1:?usage: web.sh serve PORT}
    [ -f "$out/site/index.html" ] || build
    echo "serving $out/site on http://localhost:$port/"
    exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$out/site"
}

run_tests() {
    build
    # The parts of the host that need no browser, against the desktop's.
    c++ -std=c++20 -O2 -Wall -Wextra -Werror -I"$top" $(pkg-config --cflags sdl2) \
        "$top/tests/web/web_host_check.cpp" "$top/host/browser/web_keys.cpp" \
        "$top/host/browser/web_resampler.cpp" "$top/host/window/sdl_keys.cpp" -o "$out/web_host_check"
    "$out/web_host_check"
    python3 "$top/tests/web/web_page_test.py" "$out/site"
}

case "${1:-}" in
    build) build ;;
    test) run_tests ;;
    bench)
        build
        python3 "$top/bench/web_bench.py" "$out/site" "${2:-10}" "${3:-2}" \
            --desktop "$top/scripts/bench-desktop.sh"
        ;;
    serve) serve "${2:-}" ;;
    *)
        echo "usage: bash scripts/web.sh build | serve PORT | test | bench [SECONDS [ROUNDS]]" >&2
        exit 2
        ;;
esac
