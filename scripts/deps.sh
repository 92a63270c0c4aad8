# Debian packages, in five lists.  Sourced by the scripts.
#   build: what building and running the programs needs (scripts/run-analyzer.sh,
#          scripts/package.sh).  debian/control's Build-Depends holds the same list (less
#          build-essential): change both, the packaging test compares them;
#   package: what scripts/package.sh adds: the packaging tools, and what the unit tests that
#          the package build runs need (in Build-Depends marked <!nocheck>);
#   test:  what the tests, the benchmarks and the fuzz harnesses add to the build and
#          package lists (scripts/test.sh; the ffmpeg and ffprobe programs check the video
#          files, GNU time measures the video benchmark);
#   bench-desktop: what the side-by-side desktop benchmark adds (scripts/bench-desktop.sh);
#   web:   the browser build and its test in headless Chromium (scripts/web.sh; the test
#          list has them too).
# No sound server is in the build list: the analyzer records from the one the desktop runs.
# The tests start a private PulseAudio server, except where PipeWire's pulse server is
# installed, which they use instead: two sound servers side by side fight over the devices.
# They run a private JACK server too (jackd2 has jackd, jack_metro and jack_lsp).
OSTREVAN_BUILD_PACKAGES="build-essential cmake pkg-config libsdl2-dev libpng-dev libncurses-dev
 libchafa-dev libpulse-dev libpipewire-0.3-dev libjack-jackd2-dev libsoxr-dev libsndfile1-dev
 libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev"
OSTREVAN_TEST_PACKAGES="clang-format googletest libgtest-dev libgmock-dev libbenchmark-dev
 libfftw3-dev libx11-dev xvfb xdotool x11-utils pulseaudio-utils sox tmux strace imagemagick
 desktop-file-utils appstream weston clang clang-tidy libclang-rt-14-dev xterm openssh-client
 openssh-server pipewire pipewire-pulse wireplumber dbus-bin dbus-daemon lintian man-db ffmpeg
 time jackd2"
OSTREVAN_PACKAGE_PACKAGES="debhelper dpkg-dev libgtest-dev"
# What scripts/bench-desktop.sh adds: the visualizer it is compared with, its terminal (with
# the fonts it draws bars with), and the libraries of its X and sound probe.
OSTREVAN_BENCH_DESKTOP_PACKAGES="cava xterm xfonts-base libxdamage-dev"
# The browser build (scripts/web.sh) and its test in headless Chromium.
OSTREVAN_WEB_PACKAGES="emscripten chromium python3"

ostrevan_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# The packages of a list ("build", "package", "web", "test" or "bench-desktop"; test has
# package's and web's, and bench-desktop has test's).
ostrevan_packages() {
    local list=$OSTREVAN_BUILD_PACKAGES
    if [ "${1:-test}" = web ]; then
        echo $list $OSTREVAN_WEB_PACKAGES
        return
    fi
    if [ "${1:-test}" = package ]; then
        echo $list $OSTREVAN_PACKAGE_PACKAGES
        return
    fi
    if [ "${1:-test}" != build ]; then
        list="$list $OSTREVAN_TEST_PACKAGES $OSTREVAN_PACKAGE_PACKAGES $OSTREVAN_WEB_PACKAGES"
        ostrevan_installed pipewire-pulse || list="$list pulseaudio"
    fi
    [ "${1:-test}" = bench-desktop ] && list="$list $OSTREVAN_BENCH_DESKTOP_PACKAGES"
    echo $list
}

# Installs what is missing of a list ("build", "package", "web", "test" or "bench-desktop",
# default test):
# with apt-get as root, otherwise prints the line and stops.
ostrevan_install_missing() {
    local missing=""
    for p in $(ostrevan_packages "${1:-test}"); do
        ostrevan_installed "$p" || missing="$missing $p"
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
