# What the desktop benchmarks share.  Sourced by scripts/bench-desktop.sh and
# scripts/bench-recording.sh.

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
