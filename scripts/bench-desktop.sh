#!/usr/bin/env bash
# The analyzer on a desktop, side by side with a terminal bar visualizer: on a private X
# server (Xvfb, no GPU, the window at 2x) and a private PulseAudio server whose null sink
# plays a 1 kHz tone, it measures
#   - vantori at 45454 samples/s: its CPU (all threads), the X server's CPU, the pictures
#     per second that reach the X server (X Damage on its window), its resident memory and
#     the time from its start to its first picture;
#   - the cost of a still picture: the help page, and the picture frozen with f;
#   - tone onset to the first picture whose bar has risen (median of 5), again after a
#     0.5 s stall of the process (SIGSTOP, SIGCONT);
#   - kelmid idle at its title screen in tmux: CPU and wake-ups per second;
#   - cava from Debian on the same tone in xterm, on the same servers right after vantori:
#     its CPU, and with xterm and the X server;
# then prints every figure, the ratios and the goals with PASS or FAIL.  It is a benchmark,
# not a test: it ends with status 0 whatever the figures are.  OSTREVAN_BENCH_QUICK=1 makes
# it a short run; OSTREVAN_BENCH_KEEP=1 keeps its temporary folder (the programs' logs and
# the probe's figures); OSTREVAN_BENCH_LIVE_ONLY=SECONDS measures vantori with the tone
# for that long and prints those figures only (what the browser's benchmark compares
# with); OSTREVAN_BENCH_VANTORI_ARGS are options given to vantori as well (what the video
# benchmark's live part compares); with OSTREVAN_BENCH_LIVE_ONLY, OSTREVAN_BENCH_RECORDER is
# a command run beside vantori once its window shows (the video benchmark's screen
# recorder), with GRAB_DISPLAY, GRAB_X, GRAB_Y, GRAB_WIDTH and GRAB_HEIGHT (the window's
# place on the screen) in its environment; its CPU is measured in the same seconds.  Every
# process it starts is ended when it ends, also on Ctrl-C.
#
# CPU is the on-CPU time of all the process's threads (/proc/PID/task/*/schedstat, in
# nanoseconds; /proc/PID/stat counts in 10 ms ticks), over the wall time measured.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/deps.sh"
. "$top/scripts/bench-lib.sh"
ostrevan_install_missing bench-desktop

if [ -n "${OSTREVAN_BENCH_QUICK:-}" ]; then
    live_s=3 still_s=2 settle_s=1 onsets=3
else
    live_s=10 still_s=5 settle_s=2 onsets=5
fi
live_only=${OSTREVAN_BENCH_LIVE_ONLY:-}
if [ -n "$live_only" ]; then
    live_s=$live_only
fi
rate=45454
sink=ostrevan_bench
screen=1600x1200x24

echo "== building (build-bench)"
build="$top/build-bench"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOSTREVAN_BENCH=ON -DOSTREVAN_TESTS=OFF \
    >/dev/null
cmake --build "$build" -j"$(nproc)" --target vantori kelmid help_pages desktop_probe >/dev/null
bin="$build/bin"
probe="$bin/desktop_probe"

work=$(mktemp -d -t ostrevan-desktop-XXXXXX)
pids=()
tmux_socket="$work/tmux.sock"

# The setup program's tmux server ends first.
cleanup_first() {
    [ -S "$tmux_socket" ] && tmux -S "$tmux_socket" kill-server 2>/dev/null
}
end_on_exit

started() { pids+=("$1"); }
# A process that has ended and been waited for leaves the list: its number may be reused.
forget() {
    local keep=() p
    for p in "${pids[@]}"; do
        if [ "$p" != "$1" ]; then keep+=("$p"); fi
    done
    pids=("${keep[@]}")
}

# On-CPU nanoseconds of all the threads of the processes given.
cpu_ns() {
    local total=0 pid f v rest
    for pid in "$@"; do
        for f in /proc/"$pid"/task/*/schedstat; do
            if read -r v rest <"$f" 2>/dev/null; then
                total=$((total + v))
            fi
        done
    done
    echo $total
}

# On-CPU nanoseconds of a process's own thread (the program's: its frames and pictures).
main_thread_ns() {
    local v rest
    if read -r v rest <"/proc/$1/task/$1/schedstat" 2>/dev/null; then echo "$v"; else echo 0; fi
}

# Voluntary context switches (wake-ups after a wait) of all the threads of a process.
wakeups() {
    local total=0 f v
    for f in /proc/"$1"/task/*/status; do
        v=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$f" 2>/dev/null || true)
        total=$((total + ${v:-0}))
    done
    echo $total
}

percent() { awk -v c="$1" -v t="$2" 'BEGIN { printf "%.2f", (t > 0 ? c / (t * 1000) * 100 : 0) }'; }
per_second() { awk -v n="$1" -v t="$2" 'BEGIN { printf "%.1f", (t > 0 ? n * 1e6 / t : 0) }'; }

# measure SECONDS WINDOW PID...: CPU of each process given (as cpu_<n>, n = its place) and
# the window's pictures per second over SECONDS (or a plain wait without a window); the
# first process's wake-ups per second as wake.
measure() {
    local seconds=$1 window=$2
    shift 2
    local n=0 pid w0 t0 t1 out
    local -a before=()
    for pid in "$@"; do before+=("$(cpu_ns "$pid")"); done
    local m0
    m0=$(main_thread_ns "$1")
    w0=$(wakeups "$1")
    t0=$(now_us)
    if [ -n "$window" ]; then
        out=$("$probe" count "$window" "$seconds" || true)
    else
        sleep "$seconds"
        out=""
    fi
    t1=$(now_us)
    for pid in "$@"; do
        n=$((n + 1))
        printf -v "cpu_$n" '%s' "$(percent $(($(cpu_ns "$pid") - before[n - 1])) $((t1 - t0)))"
    done
    wake=$(per_second $(($(wakeups "$1") - w0)) $((t1 - t0)))
    main_cpu=$(percent $(($(main_thread_ns "$1") - m0)) $((t1 - t0)))
    pictures=$(awk '{ print $4 }' <<<"$out")
    pictures=${pictures:-n/a}
}

# --- the servers ---------------------------------------------------------------------------
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" PULSE_RUNTIME_PATH="$work/runtime/pulse"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$work/run"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER TMUX

echo "== starting Xvfb ($screen) and PulseAudio"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xserver=$!
started $xserver
wait_for 10 grep -q . "$work/display" || {
    echo "Xvfb did not start:"
    cat "$work/xvfb.log"
    exit 1
}
export DISPLAY=":$(head -n1 "$work/display")"

pulse_socket="$XDG_RUNTIME_DIR/pulse.sock"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --log-target=stderr \
    -L "module-null-sink sink_name=$sink rate=44100" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$pulse_socket" \
    >"$work/pulse.log" 2>&1 &
started $!
export PULSE_SERVER="unix:$pulse_socket"
wait_for 10 pactl info >/dev/null || {
    echo "PulseAudio did not start:"
    cat "$work/pulse.log"
    exit 1
}
pactl set-default-sink "$sink"

tone_file="$work/tone.wav"
sox -n -r 44100 -c 1 -b 16 "$tone_file" synth 120 sine 1000 vol 0.5
tone_pid=""
tone_on() {
    paplay "$tone_file" >/dev/null 2>&1 &
    tone_pid=$!
    started $tone_pid
}
tone_off() {
    if [ -n "$tone_pid" ]; then
        kill "$tone_pid" 2>/dev/null || true
        wait "$tone_pid" 2>/dev/null || true
        forget "$tone_pid"
        tone_pid=""
    fi
}

# --- vantori -------------------------------------------------------------------------------
write_config "$work/run/CONFIG.OSC"
cp "$bin"/hlp_eng.dat "$bin"/hlp_ita.dat "$work/run/"

echo "== vantori: start, ${live_s} s with the tone, help page, frozen, tone onsets"
tone_on
"$probe" first-picture vantori 15 >"$work/first.txt" 2>"$work/first.err" &
first_probe=$!
started $first_probe
wait_for 10 grep -q ready "$work/first.txt" || {
    echo "desktop_probe does not watch the screen:"
    cat "$work/first.err"
    exit 1
}
start_us=$(now_us)
# shellcheck disable=SC2086
(cd "$work/run" && SDL_AUDIODRIVER=pulseaudio exec "$bin/vantori" ${OSTREVAN_BENCH_VANTORI_ARGS:-}) \
    >"$work/vantori.log" 2>&1 &
vantori=$!
started $vantori
wait "$first_probe" || true
forget "$first_probe"
read -r _ map_us _ first_us _ shown_us _ window < <(grep '^map ' "$work/first.txt") || true
if [ -z "${window:-}" ]; then
    window=$("$probe" find vantori 5 || true)
fi
if [ -z "${window:-}" ] || ! alive $vantori; then
    echo "vantori opened no window:"
    cat "$work/vantori.log"
    exit 1
fi
since_start() {
    awk -v a="$start_us" -v b="${1:--1}" 'BEGIN { if (b < 0) print "n/a"; else printf "%.1f", (b - a) / 1000 }'
}
map_ms=$(since_start "${map_us:-}")
first_ms=$(since_start "${first_us:-}")
shown_ms=$(since_start "${shown_us:-}")
geometry=$(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }' ||
    true)
scale=$(awk -v g="$geometry" 'BEGIN { split(g, a, "x"); s = int(a[1] / 672); t = int(a[2] / 512);
    print (s < t ? s : t) }')

keys() { xdotool windowfocus --sync "$window" key --delay 60 "$@" >/dev/null 2>&1 || true; }

recorder=""
if [ -n "$live_only" ] && [ -n "${OSTREVAN_BENCH_RECORDER:-}" ]; then
    read -r GRAB_X GRAB_Y GRAB_WIDTH GRAB_HEIGHT < <(xwininfo -id "$window" | awk '
        /Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
        /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }')
    GRAB_DISPLAY=$DISPLAY
    export GRAB_DISPLAY GRAB_X GRAB_Y GRAB_WIDTH GRAB_HEIGHT
    bash -c "exec $OSTREVAN_BENCH_RECORDER" >"$work/recorder.log" 2>&1 &
    recorder=$!
    started $recorder
fi
sleep "$settle_s"
measure "$live_s" "$window" $vantori $xserver $recorder
v_cpu=$cpu_1 vx_cpu=$cpu_2 v_pictures=$pictures v_wake=$wake v_main=$main_cpu
recorder_cpu=${cpu_3:-n/a}
if [ -n "$recorder" ] && ! alive "$recorder"; then
    echo "the recorder beside vantori ended early:"
    cat "$work/recorder.log"
    recorder_cpu=n/a
fi
v_both=$(awk -v a="$v_cpu" -v b="$vx_cpu" 'BEGIN { printf "%.2f", a + b }')
rss_kb=$(awk '/^VmRSS/ { print $2 }' /proc/$vantori/status 2>/dev/null || true)
rss_mb=$(awk -v k="${rss_kb:-}" 'BEGIN { if (k == "") print "n/a"; else printf "%.1f", k / 1024 }')
if [ -n "$live_only" ]; then
    if [ -n "$recorder" ]; then
        # Asked to end as Ctrl-C would, it finishes its file.
        end_all "$recorder"
        forget "$recorder"
    fi
    keys Escape
    for _ in $(seq 50); do
        alive $vantori || break
        sleep 0.1
    done
    echo "vantori at $rate samples/s, 1 kHz tone, window ${geometry} (${scale}x), ${live_s} s:"
    printf "  %-52s %s\n" "vantori CPU (own, all threads)" "$v_cpu %" \
        "vantori's program thread CPU (frames, pictures)" "$v_main %" \
        "X server CPU with vantori" "$vx_cpu %" "vantori + X server" "$v_both %" \
        "vantori pictures per second (X Damage)" "$v_pictures"
    if [ -n "$recorder" ]; then
        printf "  %-52s %s\n" "recorder CPU (all threads)" "$recorder_cpu %"
    fi
    exit 0
fi

keys h
sleep 1
measure "$still_s" "$window" $vantori $xserver
help_cpu=$cpu_1 help_x=$cpu_2 help_pictures=$pictures help_wake=$wake
keys Escape
sleep 0.5
keys f
sleep 1
measure "$still_s" "$window" $vantori $xserver
frozen_cpu=$cpu_1 frozen_x=$cpu_2 frozen_pictures=$pictures frozen_wake=$wake
keys r  # any key ends the freeze; r (back to the first bin) changes nothing here
sleep 0.5

tone_off
"$probe" onset "$window" "$onsets" >"$work/onset.txt" 2>&1 || true
kill -STOP $vantori 2>/dev/null || true
sleep 0.5
kill -CONT $vantori 2>/dev/null || true
sleep 2
"$probe" onset "$window" "$onsets" >"$work/onset-stall.txt" 2>&1 || true
onsets_of() { awk '$1 == "onset" { printf "%s ", ($3 == "not" ? "none" : $3) }' "$1"; }
median_of() {
    awk '$1 == "median" && $2 ~ /^[0-9.]+$/ { m = $2 } END { print (m == "" ? "n/a" : m) }' "$1"
}
onset_list=$(onsets_of "$work/onset.txt") stall_list=$(onsets_of "$work/onset-stall.txt")
onset_ms=$(median_of "$work/onset.txt") stall_ms=$(median_of "$work/onset-stall.txt")

keys Escape
for _ in $(seq 50); do
    alive $vantori || break
    sleep 0.1
done
kill -TERM $vantori 2>/dev/null || true
wait $vantori 2>/dev/null || true
forget $vantori

# --- cava in xterm, on the same servers ------------------------------------------------------
echo "== cava in xterm: ${live_s} s with the tone"
cat >"$work/cava.conf" <<EOF
[input]
method = pulse
source = $sink.monitor

[output]
method = ncurses
EOF
tone_on
# A UTF-8 locale: cava draws its bars with block characters.
LC_ALL=C.UTF-8 xterm -T cava -e sh -c "echo \$\$ \$WINDOWID >'$work/cava.pid'; exec cava -p '$work/cava.conf'" \
    >"$work/xterm.log" 2>&1 &
xterm=$!
started $xterm
c_cpu=n/a cx_cpu=n/a cxx_cpu=n/a c_both=n/a c_pictures=n/a
if wait_for 10 grep -q . "$work/cava.pid"; then
    read -r cava cava_window <"$work/cava.pid"
    started "$cava"
    sleep "$settle_s"
    if alive "$cava"; then
        measure "$live_s" "$cava_window" "$cava" $xterm $xserver
        c_cpu=$cpu_1 cxx_cpu=$cpu_2 cx_cpu=$cpu_3 c_pictures=$pictures
        c_both=$(awk -v a="$c_cpu" -v b="$cxx_cpu" -v c="$cx_cpu" 'BEGIN { printf "%.2f", a + b + c }')
    else
        echo "cava ended at once:"
        cat "$work/xterm.log"
    fi
else
    echo "xterm did not start cava:"
    cat "$work/xterm.log"
fi
kill -TERM $xterm 2>/dev/null || true
wait $xterm 2>/dev/null || true
forget $xterm
if [ -n "${cava:-}" ]; then
    # cava ends with its terminal; it is not this script's child, so it is looked at once
    # more and then left out of the list.
    for _ in $(seq 30); do
        alive "$cava" || break
        sleep 0.1
    done
    alive "$cava" && kill -KILL "$cava" 2>/dev/null || true
    forget "$cava"
fi
tone_off

# --- kelmid idle ---------------------------------------------------------------------------
echo "== kelmid idle in tmux: ${still_s} s"
mkdir -p "$work/setup"
tmux -S "$tmux_socket" -f /dev/null new-session -d -s setup -x 80 -y 25 \
    "cd '$work/setup' && exec env TERM=xterm-256color '$bin/kelmid'"
kelmid=$(tmux -S "$tmux_socket" list-panes -t setup -F '#{pane_pid}' 2>/dev/null || true)
k_cpu=n/a k_wake=n/a
if [ -n "$kelmid" ]; then
    started "$kelmid"
    sleep 1
    if alive "$kelmid"; then
        measure "$still_s" "" "$kelmid"
        k_cpu=$cpu_1 k_wake=$wake
    fi
fi
tmux -S "$tmux_socket" kill-server 2>/dev/null || true
if [ -n "$kelmid" ]; then
    for _ in $(seq 30); do
        alive "$kelmid" || break
        sleep 0.1
    done
    alive "$kelmid" && kill -KILL "$kelmid" 2>/dev/null || true
    forget "$kelmid"
fi

# --- the figures ---------------------------------------------------------------------------
ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (a == "n/a" || b == "n/a" || b <= 0) print "n/a";
        else printf "%.1fx", a / b }'
}
row() { printf "  %-52s %s\n" "$1" "$2"; }
echo
echo "Desktop benchmark: Xvfb $screen (no GPU), PulseAudio null sink with a 1 kHz tone,"
echo "vantori's line input at $rate samples/s, window ${geometry} (${scale}x); vantori, then cava in"
echo "xterm on the same X and sound servers, one after the other in this run."
echo
row "vantori CPU (own, all threads)" "$v_cpu %"
row "X server CPU with vantori" "$vx_cpu %"
row "vantori + X server" "$v_both %"
row "vantori pictures per second (X Damage)" "$v_pictures"
row "vantori wake-ups per second" "$v_wake"
row "help page: vantori CPU / X server CPU" "$help_cpu % / $help_x %"
row "help page: pictures per second, wake-ups per second" "$help_pictures / $help_wake"
row "frozen: vantori CPU / X server CPU" "$frozen_cpu % / $frozen_x %"
row "frozen: pictures per second, wake-ups per second" "$frozen_pictures / $frozen_wake"
row "tone onset to risen bar, median (ms)" "$onset_ms   ($onset_list)"
row "the same after a 0.5 s stall, median (ms)" "$stall_ms   ($stall_list)"
row "vantori resident memory (VmRSS)" "$rss_mb MB"
row "start to window mapped / first picture (ms)" "$map_ms / $first_ms"
row "start to the first picture not black (ms)" "$shown_ms"
row "kelmid idle CPU" "$k_cpu %"
row "kelmid idle wake-ups per second" "$k_wake"
row "cava CPU (own)" "$c_cpu %"
row "xterm CPU with cava" "$cxx_cpu %"
row "X server CPU with cava" "$cx_cpu %"
row "cava + xterm + X server" "$c_both %"
row "cava pictures per second (X Damage on xterm)" "$c_pictures"
row "ratio vantori / cava CPU" "$(ratio "$v_cpu" "$c_cpu")"
row "ratio (vantori + X) / (cava + xterm + X)" "$(ratio "$v_both" "$c_both")"

goal() {
    local verdict=FAIL
    if awk "BEGIN { exit !($2) }" 2>/dev/null; then verdict=PASS; fi
    printf "  %-4s  %s\n" "$verdict" "$1"
}
# A figure as a number for awk; one that was not measured is far below every goal.
num() {
    if [[ $1 =~ ^-?[0-9]+(\.[0-9]+)?$ ]]; then echo "$1"; else echo -1e9; fi
}
echo
echo "Goals"
goal "vantori own CPU <= cava own CPU ($v_cpu % vs $c_cpu %)" \
    "$(num "$c_cpu") >= 0 && $(num "$v_cpu") >= 0 && $(num "$v_cpu") <= $(num "$c_cpu")"
goal "vantori + X <= cava + xterm + X ($v_both % vs $c_both %)" \
    "$(num "$c_both") >= 0 && $(num "$v_both") >= 0 && $(num "$v_both") <= $(num "$c_both")"
goal ">= 55 pictures per second while the picture changes ($v_pictures)" \
    "$(num "$v_pictures") >= 55"
goal "help page < 0.5 % of a core ($help_cpu %)" "$(num "$help_cpu") >= 0 && $(num "$help_cpu") < 0.5"
goal "frozen picture < 0.5 % of a core ($frozen_cpu %)" \
    "$(num "$frozen_cpu") >= 0 && $(num "$frozen_cpu") < 0.5"
goal "setup program idle < 0.1 % of a core ($k_cpu %)" "$(num "$k_cpu") >= 0 && $(num "$k_cpu") < 0.1"
goal "setup program idle: no periodic wake-ups (< 1 a second: $k_wake)" \
    "$(num "$k_wake") >= 0 && $(num "$k_wake") < 1"
goal "tone onset to risen bar < 35 ms, median ($onset_ms ms)" \
    "$(num "$onset_ms") >= 0 && $(num "$onset_ms") < 35"
goal "after a 0.5 s stall no more than 5 ms longer ($stall_ms ms)" \
    "$(num "$stall_ms") >= 0 && $(num "$onset_ms") >= 0 && $(num "$stall_ms") <= $(num "$onset_ms") + 5"
goal "resident memory < 40 MB without a GPU ($rss_mb MB)" "$(num "$rss_mb") >= 0 && $(num "$rss_mb") < 40"
goal "first picture within 150 ms of start ($first_ms ms)" \
    "$(num "$first_ms") >= 0 && $(num "$first_ms") <= 150"
exit 0
