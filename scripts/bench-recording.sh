#!/usr/bin/env bash
# What recording costs the analyzer on PipeWire, natively and through its pulse server, side
# by side in one run: on a private X server (Xvfb) and a private PipeWire with WirePlumber
# whose null sink plays a 1 kHz tone (pw-play), vantori records the line input at 45454
# samples/s, first with PipeWire alone (its own library), then with pipewire-pulse beside it
# (libpulse).  For each it prints the CPU and the wake-ups per second of every thread, of the
# threads beside the main one (the recording: the client libraries' loops), and of the whole
# process, then the ratios and the goals with PASS or FAIL.  It is a benchmark, not a test:
# it ends with status 0 whatever the figures are.  OSTREVAN_BENCH_QUICK=1 makes it a short
# run; OSTREVAN_BENCH_KEEP=1 keeps its temporary folder (the programs' logs).  Every process
# it starts is ended when it ends, also on Ctrl-C.
#
# CPU is the on-CPU time of a thread (/proc/PID/task/TID/schedstat, in nanoseconds) over the
# wall time measured; a wake-up is a voluntary context switch.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/deps.sh"
. "$top/scripts/bench-lib.sh"
ostrevan_install_missing test

if [ -n "${OSTREVAN_BENCH_QUICK:-}" ]; then
    live_s=3 settle_s=1
else
    live_s=10 settle_s=2
fi

echo "== building (build-bench)"
build="$top/build-bench"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOSTREVAN_BENCH=ON -DOSTREVAN_TESTS=OFF \
    >/dev/null
cmake --build "$build" -j"$(nproc)" --target vantori help_pages >/dev/null
bin="$build/bin"

work=$(mktemp -d -t ostrevan-recording-XXXXXX)
pids=()

end_on_exit

# "TID NAME CPU_NS WAKEUPS" for every thread of a process.
threads() {
    local t
    for t in /proc/"$1"/task/*; do
        echo "${t##*/} $(tr ' ' _ <"$t/comm") $(awk '{ print $1 }' "$t/schedstat")" \
            "$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$t/status")"
    done 2>/dev/null
}

export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$work/run"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER PULSE_SERVER

echo "== starting Xvfb"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 10 grep -q . "$work/display" || {
    echo "Xvfb did not start:"
    cat "$work/xvfb.log"
    exit 1
}
export DISPLAY=":$(head -n1 "$work/display")"

write_config "$work/run/CONFIG.OSC"
cp "$bin"/hlp_eng.dat "$bin"/hlp_ita.dat "$work/run/"
sox -n -r 48000 -c 1 -b 16 "$work/tone.wav" synth 120 sine 1000 vol 0.5

# run NAME WITH_PULSE: the servers, the tone and vantori, then the figures of its threads as
# NAME_main_cpu, NAME_rec_cpu, NAME_rec_wake, NAME_all_cpu and the lines in $work/NAME.txt.
run() {
    local name=$1 with_pulse=$2 script session tone vantori node t0 t1 servers
    # The servers' ids, each ended by its id.
    servers="$work/$name.pids"
    script="pipewire & echo \$! >>'$servers'; sleep 0.3; wireplumber & echo \$! >>'$servers';"
    [ "$with_pulse" = yes ] && script="$script pipewire-pulse & echo \$! >>'$servers';"
    dbus-run-session sh -c "$script wait" >"$work/$name-pipewire.log" 2>&1 &
    session=$!
    pids+=($session)
    wait_for 10 test -S "$XDG_RUNTIME_DIR/pipewire-0" || {
        echo "PipeWire did not start:"
        cat "$work/$name-pipewire.log"
        exit 1
    }
    if [ "$with_pulse" = yes ]; then
        wait_for 10 test -S "$XDG_RUNTIME_DIR/pulse/native" || {
            echo "pipewire-pulse did not start:"
            cat "$work/$name-pipewire.log"
            exit 1
        }
    fi
    node="{ factory.name=support.null-audio-sink node.name=speakers node.description=Speakers"
    node="$node media.class=Audio/Sink object.linger=true audio.position=[FL FR] }"
    wait_for 10 pw-cli create-node adapter "$node"
    wait_for 10 pw-metadata -n default 0 default.configured.audio.sink '{ "name": "speakers" }' \
        Spa:String:JSON
    wait_for 10 sh -c 'pw-metadata -n default 0 default.audio.sink | grep -q "\"speakers\""'
    pw-play --target speakers "$work/tone.wav" >"$work/$name-tone.log" 2>&1 &
    tone=$!
    pids+=($tone)
    (cd "$work/run" && SDL_AUDIODRIVER=dummy exec "$bin/vantori") >"$work/$name-vantori.log" 2>&1 &
    vantori=$!
    pids+=($vantori)
    sleep $((settle_s + 2))
    if ! alive $vantori; then
        echo "vantori ended:"
        cat "$work/$name-vantori.log"
        exit 1
    fi
    threads $vantori >"$work/$name-before.txt"
    t0=$(now_us)
    sleep "$live_s"
    threads $vantori >"$work/$name-after.txt"
    t1=$(now_us)
    awk -v main=$vantori -v us=$((t1 - t0)) -v name="$name" '
        NR == FNR { cpu[$1] = $3; wake[$1] = $4; next }
        ($1 in cpu) {
            c = ($3 - cpu[$1]) / (us * 10); w = ($4 - wake[$1]) * 1e6 / us
            printf "  %-8s %-16s %6.2f %% %8.1f wake-ups/s\n", ($1 == main ? "main" : "beside"), $2, c, w > "/dev/stderr"
            all += c
            if ($1 == main) main_cpu = c; else { rec += c; rec_wake += w }
        }
        END {
            printf "%s_main_cpu=%.2f %s_rec_cpu=%.2f %s_rec_wake=%.1f %s_all_cpu=%.2f\n",
                name, main_cpu, name, rec, name, rec_wake, name, all
        }' "$work/$name-before.txt" "$work/$name-after.txt" 2>"$work/$name.txt" >"$work/$name.vars"
    . "$work/$name.vars"
    sed -n 1p "$work/$name-vantori.log" >"$work/$name.said"
    end_all $vantori $tone $(cat "$servers")
    # Its script ended, the session ends its bus.
    for _ in $(seq 30); do
        alive $session || break
        sleep 0.1
    done
    end_all $session
    pids=("${pids[0]}")
}

echo "== PipeWire alone, ${live_s} s"
run native no
echo "== PipeWire with its pulse server, ${live_s} s"
run pulse yes

echo
echo "vantori recording the line input at 45454 samples/s, a 1 kHz tone into the default output"
echo "PipeWire natively (said: $(cat "$work/native.said"))"
cat "$work/native.txt"
echo "PipeWire's pulse server (said: $(cat "$work/pulse.said"))"
cat "$work/pulse.txt"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
verdict() { awk -v v="$1" -v g="$2" 'BEGIN { print (v != "n/a" && v <= g ? "PASS" : "FAIL") }'; }
echo
printf "%-34s %10s %10s %8s\n" "" native pulse ratio
printf "%-34s %8s %% %8s %% %8s\n" "recording threads, CPU" "$native_rec_cpu" "$pulse_rec_cpu" \
    "$(ratio "$native_rec_cpu" "$pulse_rec_cpu")"
printf "%-34s %10s %10s %8s\n" "recording threads, wake-ups/s" "$native_rec_wake" \
    "$pulse_rec_wake" "$(ratio "$native_rec_wake" "$pulse_rec_wake")"
printf "%-34s %8s %% %8s %% %8s\n" "main thread, CPU" "$native_main_cpu" "$pulse_main_cpu" \
    "$(ratio "$native_main_cpu" "$pulse_main_cpu")"
printf "%-34s %8s %% %8s %% %8s\n" "whole process, CPU" "$native_all_cpu" "$pulse_all_cpu" \
    "$(ratio "$native_all_cpu" "$pulse_all_cpu")"
echo
# Goals: fragments of about 10 ms (at most about 100 wake-ups a second for the stream, a few
# more for the loops' own timers), and no more CPU than the pulse path's and a half.
wake_ratio=$(ratio "$native_rec_wake" "$pulse_rec_wake")
cpu_ratio=$(ratio "$native_rec_cpu" "$pulse_rec_cpu")
echo "goal: native recording wake-ups <= 130/s: $native_rec_wake ($(verdict "$native_rec_wake" 130))"
echo "goal: native recording CPU <= 1.5 x the pulse path's: $cpu_ratio ($(verdict "$cpu_ratio" 1.5))"
