#!/usr/bin/env bash
# The pictures of docs/images/, made from the real programs, never by hand:
#   analyzer.png       the analyzer's window at 1x, on the scripted host (virtual clock) with
#                      a fixed test signal on its line input, a 1 kHz tone with its third
#                      harmonic: the same on every run (tests/pictures/make_picture.cpp)
#   analyzer-help.png  its help page, the same way
#   setup.png          the setup program in tmux (80 x 25) at its last question, its cells
#                      drawn with the emulated VGA's font
#   terminal.png       the analyzer in tmux (160 x 60 cells, block symbols) playing the tone
#                      from a sound file, drawn the same way
#   browser.png        the page in headless Chromium, the tone as its microphone
# bash scripts/pictures.sh writes them into docs/images/.  bash scripts/pictures.sh --check
# (run by scripts/test.sh) makes them in a scratch folder and fails when analyzer.png,
# analyzer-help.png or setup.png is no longer what the program draws, pixel for pixel (the
# new picture is left beside it as NAME.png.actual), or when terminal.png or browser.png has
# another size: those two follow the live timing and the renderer.
# Uses the release build in build/ and the browser build in build-web/site/, each made when
# missing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/deps.sh"
ostrevan_install_missing test
check=0
case "${1:-}" in
    --check) check=1 ;;
    "") ;;
    *)
        echo "usage: bash scripts/pictures.sh [--check]" >&2
        exit 2
        ;;
esac
build="$top/build"
images="$top/docs/images"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target make_picture vantori kelmid help_pages >/dev/null
[ -f "$top/build-web/site/index.html" ] || bash "$top/scripts/web.sh" build >/dev/null
bin="$build/bin"

work=$(mktemp -d)
socket="$work/tmux.sock"
cleanup() {
    tmux -S "$socket" kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
out="$work/pictures"
mkdir -p "$out" "$work/folder"
[ "$check" -eq 1 ] || out=$images
mkdir -p "$out"

# A program in a private tmux server of COLUMNS x ROWS cells, in the scratch folder.
start() {
    local columns=$1 rows=$2
    shift 2
    tmux -S "$socket" -f /dev/null new-session -d -s t -x "$columns" -y "$rows" \
        "cd '$work/folder' && exec env -u DISPLAY -u WAYLAND_DISPLAY TERM=tmux-256color \
COLORTERM=truecolor LANG=C.UTF-8 SDL_AUDIODRIVER=dummy $*"
    tmux -S "$socket" set -g status off >/dev/null
}
screen() { tmux -S "$socket" capture-pane -p -t t "$@"; }
wait_for() {
    local i
    for i in $(seq 100); do
        screen | grep -qF "$1" && return 0
        sleep 0.1
    done
    echo "pictures.sh: \"$1\" did not show; the screen was:" >&2
    screen >&2
    exit 1
}
# Until the screen holds a picture: cells of many colours (their colours as SGR sequences
# come to more than BYTES).
wait_for_picture() {
    local i
    for i in $(seq 100); do
        [ "$(screen -e | wc -c)" -gt "$1" ] && return 0
        sleep 0.1
    done
    echo "pictures.sh: the analyzer drew no picture in the terminal" >&2
    exit 1
}
keys() { tmux -S "$socket" send-keys -t t "$@"; }
# The cells once they have stopped changing.
settled_cells() {
    local before now
    before=$(screen -e)
    while sleep 0.3 && now=$(screen -e) && [ "$now" != "$before" ]; do
        before=$now
    done
    printf '%s\n' "$now" >"$1"
}

"$bin/make_picture" analyzer "$out/analyzer.png" "$bin/hlp_eng.dat" "$out/analyzer-help.png"

# The setup program, ENTER at each question, drawn at the last one; then saved, for the
# analyzer below.
start 80 25 "'$bin/kelmid'"
for step in "Press any key to start..." "Press ESC to exit now" "Please select language" \
    "Please choose DMA channel" "Please choose IRQ" "Please choose I/O base address"; do
    wait_for "$step"
    keys Enter
done
wait_for "Samlping Frequency"
settled_cells "$work/setup.txt"
"$bin/make_picture" cells "$work/setup.txt" 80 25 "$out/setup.png"
keys Enter
wait_for "Setup Complete !"
keys Enter
for i in $(seq 50); do
    [ -s "$work/folder/CONFIG.OSC" ] && break
    sleep 0.1
done
tmux -S "$socket" kill-server 2>/dev/null || true

# The analyzer in the terminal, the tone from a file on its line input, 128 bars, the
# level up.
"$bin/make_picture" tone "$work/folder/tone.wav"
cp "$bin"/hlp_*.dat "$work/folder/"
start 160 60 "'$bin/vantori' --terminal --picture=symbols --play tone.wav --loop"
wait_for_picture 30000
sleep 1
keys F3
for i in 1 2 3 4 5; do keys KP+; done
sleep 2
screen -e >"$work/terminal.txt"
keys Escape
"$bin/make_picture" cells "$work/terminal.txt" 160 60 "$out/terminal.png"

# The page, the same tone as its microphone.
python3 "$top/tests/web/page_picture.py" "$top/build-web/site" "$work/folder/tone.wav" \
    "$work/browser.png"
convert "$work/browser.png" -colors 128 "PNG8:$out/browser.png"

if [ "$check" -eq 0 ]; then
    ls -l "$images"/*.png
    exit 0
fi
passed=0
failed=0
for picture in analyzer.png:same analyzer-help.png:same setup.png:same terminal.png:size \
    browser.png:size; do
    name=${picture%%:*}
    how=${picture##*:}
    rm -f "$images/$name.actual"
    if "$bin/make_picture" "$how" "$images/$name" "$out/$name"; then
        passed=$((passed + 1))
        echo "ok   docs/images/$name ($([ "$how" = same ] && echo "the same pixels" ||
            echo "the same size"))"
    else
        failed=$((failed + 1))
        cp "$out/$name" "$images/$name.actual"
        echo "FAIL docs/images/$name is not what the program draws now: see $name.actual," \
            "and run bash scripts/pictures.sh"
    fi
done
echo "pictures: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
