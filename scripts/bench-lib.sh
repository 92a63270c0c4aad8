# What the desktop benchmarks share.  Sourced by scripts/bench-desktop.sh and
# scripts/bench-recording.sh.

# Whether process $1 runs (not ended, not a zombie).
alive() {
    local state
    state=$(awk '/^State:/ { print $2 }' /proc/"$1"/status 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# Ends the processes given (newest first), each by its id: one stopped is let go on first,
# one that does not end within 3 s is killed.
end_all() {
    local pid i
    for ((i = $#; i >= 1; i--)); do
        kill -CONT "${!i}" 2>/dev/null || true
        kill -TERM "${!i}" 2>/dev/null || true
    done
    for _ in $(seq 30); do
        local running=0
        for pid in "$@"; do
            alive "$pid" && running=1
        done
        [ $running -eq 0 ] && break
        sleep 0.1
    done
    for pid in "$@"; do
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}

# Waits up to $1 seconds for the command after it to succeed (its output is dropped).
wait_for() {
    local tries=$(($1 * 20))
    shift
    while ! "$@" >/dev/null 2>&1; do
        tries=$((tries - 1))
        [ $tries -le 0 ] && return 1
        sleep 0.05
    done
}

now_us() { echo "${EPOCHREALTIME/./}"; }

# CONFIG.OSC: the record of seven little-endian words twice: tag 3155, the checksum (the
# other six xor'ed), DMA 1, I/O 220h, time constant 234 (45454 samples/s), English, IRQ 5.
write_config() {
    local tag=3155 dma=1 io=$((0x220)) tc=234 lang=0 irq=5 i w
    local words=("$tag" "$((tag ^ dma ^ io ^ tc ^ lang ^ irq))" "$dma" "$io" "$tc" "$lang" "$irq")
    for i in 1 2; do
        for w in "${words[@]}"; do
            printf "\\x$(printf %02x $((w & 0xFF)))\\x$(printf %02x $((w >> 8)))"
        done
    done >"$1"
}

# At the end, also on Ctrl-C: every process in pids ended, the folder $work removed (kept
# with OSTREVAN_BENCH_KEEP=1).  cleanup_first, when a script defines it, runs before.
cleanup() {
    set +e
    trap - EXIT INT TERM
    declare -F cleanup_first >/dev/null && cleanup_first
    [ ${#pids[@]} -gt 0 ] && end_all "${pids[@]}"
    wait 2>/dev/null || true
    if [ -n "${OSTREVAN_BENCH_KEEP:-}" ]; then
        echo "The logs are kept in $work"
    else
        rm -rf "$work"
    fi
}
end_on_exit() {
    trap cleanup EXIT
    trap 'echo "interrupted"; exit 130' INT
    trap 'exit 143' TERM
}
