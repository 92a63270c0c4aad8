# Debian packages the build, the tests and the benchmarks need.  Sourced by the scripts.
OSTREVAN_PACKAGES="build-essential cmake pkg-config clang-format googletest libgtest-dev libgmock-dev
 libbenchmark-dev libfftw3-dev libsdl2-dev libpulse-dev libsoxr-dev libx11-dev libpng-dev libncurses-dev
 xvfb xdotool x11-utils pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus-bin dbus-daemon sox tmux imagemagick"

# Installs what is missing: with apt-get as root, otherwise prints the line and stops.
ostrevan_install_missing() {
    local missing=""
    for p in $OSTREVAN_PACKAGES; do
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
