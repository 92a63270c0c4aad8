# Debian packages the build, the tests, the benchmarks and the fuzz harnesses need (clang
# builds the tree a second time, runs the naming check and, with its libFuzzer, the
# harnesses).  Sourced by the scripts.
OSTREVAN_PACKAGES="build-essential cmake pkg-config clang-format googletest libgtest-dev libgmock-dev
 libbenchmark-dev libfftw3-dev libsdl2-dev libx11-dev libpng-dev libncurses-dev
 xvfb xdotool x11-utils pulseaudio pulseaudio-utils sox tmux imagemagick
 clang clang-tidy libclang-rt-14-dev"
# What scripts/bench-desktop.sh needs besides: the visualizer it is compared with, its
# terminal (with the fonts it draws bars with), and the libraries of its X and sound probe.
OSTREVAN_BENCH_DESKTOP_PACKAGES="cava xterm xvfb xdotool x11-utils pulseaudio pulseaudio-utils sox
 xfonts-base tmux libx11-dev libxdamage-dev libpulse-dev"
# The browser build (scripts/web.sh) and its test in headless Chromium.
OSTREVAN_WEB_PACKAGES="emscripten chromium python3"

# Installs what is missing of the packages given (default: the build's and the tests'): with
# apt-get as root, otherwise prints the line and stops.
ostrevan_install_missing() {
    local missing=""
    for p in ${1:-$OSTREVAN_PACKAGES}; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing="$missing $p"
        fi
    done
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing:$missing"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq && apt-get install -y -qq --no-install-recommends $missing >/dev/null
    else
        echo "Missing Debian packages. Install them with:"
        echo "  sudo apt-get install -y$missing"
        exit 1
    fi
}
