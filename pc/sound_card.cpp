// The sound card of the machine: a Sound Blaster compatible DSP and mixer at 220h,
// recording through 8-bit DMA channel 1 and interrupting on line 5.
//
// DSP: a reset (1 then 0 at +06h) queues the ready byte 0xAA (after the test option's
// other bytes) at +0Ah; the byte shows in bit 7 of +0Eh from the second access of +0Ah or
// +0Eh on.  Each byte written to +0Ch makes the write status busy for the next two reads.
// Commands: 40h tc (rate 1000000 / (256 - tc)), 48h lo hi (block size - 1), 98h (auto-
// initialising 8-bit recording), D0h (halt), DAh (stop at the end of the block), A0h
// (mono input), D3h (speaker off); others are ignored.  Reading +0Eh acknowledges the
// 8-bit interrupt, +0Fh is harmless.
//
// Recording runs on the machine's clock: every catch-up produces the samples whose time
// has come, each through one DMA request, and raises line 5 at the end of every block.
// After a long stall only the last few blocks are produced, so that a paused process does
// not spin on work nobody will see.
//
// Mixer (+04h index, +05h data): 0Ch selects the recorded input (bits 2-1: 01 CD, 11
// line, else microphone), 0Ah is the microphone level (0 to 7), 28h the CD and 2Eh the
// line level (two 4-bit halves, the mean of which counts).  The selected input's level is
// its recording gain: 0 is silence, the top level unity, and each step below it 3 dB less
// (level 10 of 15, the analyzer's start value, is -15 dB).  Writing register 00h resets
// the mixer to its power-on state: every level 0, the microphone selected.
#include "pc/sound_card.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "pc/clock.h"
#include "pc/internal/chipset.h"
#include "pc/ports.h"

namespace pc {
namespace {

// ---------------------------------------------------------------------------------------
// Inputs.  Their wiring (host devices, rings, test samples) belongs to the host and
// outlives a power cycle; a power-on only rewinds the test samples and the signals.

constexpr uint32_t kRingSize = 1u << 15;  // a power of two
// A ring holding more than this is behind its writer: the reader skips to the newest
// kRingKeep samples.
constexpr uint32_t kRingMaxLag = 8192;
constexpr uint32_t kRingKeep = 2048;

struct Input {
    std::atomic<bool> has_device{false};
    std::atomic<bool> device_lost{false};
    std::atomic<uint32_t> head{0};  // written by the host's capture thread
    std::atomic<uint32_t> tail{0};  // written by the card
    uint8_t ring[kRingSize];
    std::vector<uint8_t> test_samples;
    size_t test_position = 0;
    bool test_loop = false;
};

Input g_inputs[3];

// The built-in test signal: a logarithmic sweep from 50 Hz to 0.45 x the rate every 8 s,
// a steady 440 Hz tone with its 2nd, 3rd and 5th harmonics, and a little noise.
struct TestSignal {
    uint64_t n = 0;  // samples produced since the sweep started
    double sweep_phase = 0;
    double tone_phase = 0;
    uint32_t noise = 0x1234567u;
};

uint32_t next_noise(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

constexpr double kTwoPi = 6.283185307179586;

uint8_t test_signal_sample(TestSignal& t, int32_t rate) {
    double r = rate > 0 ? double(rate) : 8000.0;
    constexpr double kSweepSeconds = 8.0;
    double seconds = double(t.n) / r;
    if (seconds >= kSweepSeconds) {
        t.n = 0;
        seconds = 0;
    }
    double f = 50.0 * std::pow(0.45 * r / 50.0, seconds / kSweepSeconds);
    t.sweep_phase = std::fmod(t.sweep_phase + kTwoPi * f / r, kTwoPi);
    t.tone_phase = std::fmod(t.tone_phase + kTwoPi * 440.0 / r, kTwoPi);
    ++t.n;
    double p = t.tone_phase;
    double v = 0.35 * std::sin(t.sweep_phase) + 0.30 * std::sin(p) + 0.12 * std::sin(2 * p) +
               0.08 * std::sin(3 * p) + 0.04 * std::sin(5 * p);
    v += (double(next_noise(t.noise) & 0xFFFF) / 65535.0 - 0.5) * 0.04;
    long s = std::lround(128.0 + v * 127.0);
    return uint8_t(s < 0 ? 0 : s > 255 ? 255 : s);
}

// ---------------------------------------------------------------------------------------
// The card.

constexpr int kQueueSize = 256;

struct Card {
    bool present = false;
    int dsp_noise_bytes = 0;

    // DSP output queue (bytes read at +0Ah).
    uint8_t queue[kQueueSize];
    int queue_head = 0;
    int queue_count = 0;
    uint8_t last_byte = 0xFF;
    int data_delay = 0;  // accesses of +0Ah/+0Eh before the queued bytes show
    int busy_reads = 0;  // reads of +0Ch that still report busy
    bool in_reset = false;

    // Command parsing.
    uint8_t command = 0;
    int args_needed = 0;
    int args_have = 0;
    uint8_t args[2] = {0, 0};

    // Settings.
    uint8_t time_constant = 0;
    uint32_t block_size = 2048;
    bool mono = false;
    bool speaker_on = true;

    // Recording.
    bool recording = false;
    bool halted = false;
    bool stop_after_block = false;
    int32_t rate = 0;
    int64_t origin_ns = 0;  // sample k is due at origin + (k + 1) / rate seconds
    int64_t index = 0;      // samples due and handled since origin, below rate
    uint32_t in_block = 0;
    bool irq_pending = false;

    // Mixer.
    uint8_t mixer_index = 0;
    uint8_t mixer[256];
    CardInput selected = kCardMicrophone;
    int32_t gain_q16 = 0;

    TestSignal signal;
    uint32_t mic_noise = 0x2545F491u;
};

Card g_card;
std::atomic<uint64_t> g_recorded{0};
std::atomic<int32_t> g_rate_now{0};  // what sb_recording_rate reports, for any thread

void publish_rate() {
    const Card& c = g_card;
    g_rate_now.store(c.present && c.recording && !c.halted ? c.rate : 0, std::memory_order_relaxed);
}

int32_t rate_of(uint8_t tc) {
    return 1000000 / (256 - int32_t(tc));
}

// ---------------------------------------------------------------------------------------
// Mixer

int32_t gain_for(int level, int top) {
    if (level <= 0)
        return 0;
    if (level >= top)
        return 65536;
    return int32_t(std::lround(65536.0 * std::pow(10.0, -3.0 * (top - level) / 20.0)));
}

int mean_of_halves(uint8_t v) {
    return ((v >> 4) + (v & 0x0F)) / 2;
}

void update_mixer_route() {
    Card& c = g_card;
    switch ((c.mixer[0x0C] >> 1) & 3) {
        case 1:
            c.selected = kCardCd;
            c.gain_q16 = gain_for(mean_of_halves(c.mixer[0x28]), 15);
            break;
        case 3:
            c.selected = kCardLine;
            c.gain_q16 = gain_for(mean_of_halves(c.mixer[0x2E]), 15);
            break;
        default:
            c.selected = kCardMicrophone;
            c.gain_q16 = gain_for(c.mixer[0x0A] & 7, 7);
            break;
    }
}

void mixer_reset() {
    std::memset(g_card.mixer, 0, sizeof g_card.mixer);
    update_mixer_route();
}

// ---------------------------------------------------------------------------------------
// Samples

void trim_ring(Input& in) {
    uint32_t head = in.head.load(std::memory_order_acquire);
    uint32_t tail = in.tail.load(std::memory_order_relaxed);
    if (head - tail > kRingMaxLag)
        in.tail.store(head - kRingKeep, std::memory_order_release);
}

uint8_t raw_sample(CardInput which) {
    Input& in = g_inputs[which];
    if (!in.test_samples.empty()) {
        if (in.test_position >= in.test_samples.size()) {
            if (!in.test_loop)
                return 128;
            in.test_position = 0;
        }
        return in.test_samples[in.test_position++];
    }
    if (in.has_device.load(std::memory_order_relaxed)) {
        uint32_t tail = in.tail.load(std::memory_order_relaxed);
        if (in.head.load(std::memory_order_acquire) == tail)
            return 128;  // the host is late: silence
        uint8_t v = in.ring[tail & (kRingSize - 1)];
        in.tail.store(tail + 1, std::memory_order_release);
        return v;
    }
    if (which == kCardMicrophone || in.device_lost.load(std::memory_order_relaxed))
        // an open input: a faint hiss
        return uint8_t(126 + next_noise(g_card.mic_noise) % 5);
    return test_signal_sample(g_card.signal, g_card.rate);
}

uint8_t recorded_sample() {
    int32_t v = int32_t(raw_sample(g_card.selected)) - 128;
    int32_t out = 128 + ((v * g_card.gain_q16 + 32768) >> 16);
    return uint8_t(out < 0 ? 0 : out > 255 ? 255 : out);
}

// ---------------------------------------------------------------------------------------
// Recording

void raise_interrupt() {
    g_card.irq_pending = true;
    pic_set_line(kCardIrqLine, true);
}

void acknowledge_interrupt() {
    if (g_card.irq_pending) {
        g_card.irq_pending = false;
        pic_set_line(kCardIrqLine, false);
    }
}

void start_recording() {
    Card& c = g_card;
    c.recording = true;
    c.halted = false;
    c.stop_after_block = false;
    c.rate = rate_of(c.time_constant);
    c.origin_ns = now_ns();
    c.index = 0;
    c.in_block = 0;
    publish_rate();
}

void rebase() {
    Card& c = g_card;
    if (c.index >= c.rate) {
        int64_t seconds = c.index / c.rate;
        c.origin_ns += seconds * 1000000000;
        c.index -= seconds * c.rate;
    }
}

void catch_up(void*, int64_t now) {
    for (Input& in : g_inputs)
        trim_ring(in);
    Card& c = g_card;
    if (!c.recording || c.halted)
        return;
    int64_t elapsed = now - c.origin_ns;
    if (elapsed <= 0)
        return;
    // A stall of more than a few seconds: start counting again one second back, the
    // limit below does the rest.
    if (elapsed > 4 * int64_t(1000000000)) {
        c.origin_ns = now - 1000000000;
        c.index = 0;
        elapsed = 1000000000;
    }
    int64_t due = elapsed * c.rate / 1000000000 - c.index;
    int64_t limit = 4 * int64_t(c.block_size);
    if (due > limit) {
        c.index += due - limit;
        due = limit;
    }
    for (int64_t i = 0; i < due; ++i) {
        ++c.index;
        DmaResult r = dma_write_to_memory(kCardDmaChannel, recorded_sample());
        if (r == DmaResult::refused)
            continue;  // no transfer: the sample is lost
        g_recorded.fetch_add(1, std::memory_order_relaxed);
        if (++c.in_block < c.block_size)
            continue;
        c.in_block = 0;
        raise_interrupt();
        if (c.stop_after_block) {
            c.recording = false;
            publish_rate();
            break;
        }
    }
    rebase();
}

// ---------------------------------------------------------------------------------------
// DSP

int argument_count(uint8_t command) {
    switch (command) {
        case 0x40:  // time constant
        case 0x10:  // direct output
        case 0x38:  // MIDI output
        case 0xE0:  // inverted byte
        case 0xE4:  // test register
            return 1;
        case 0x48:  // block size
        case 0x14:  // 8-bit output
        case 0x24:  // 8-bit input
        case 0x41:  // output and input rates
        case 0x42:
            return 2;
        default:
            return 0;
    }
}

void execute(uint8_t command) {
    Card& c = g_card;
    switch (command) {
        case 0x40:
            c.time_constant = c.args[0];
            if (c.recording) {  // a new rate from now on
                catch_up(nullptr, now_ns());
                c.rate = rate_of(c.time_constant);
                c.origin_ns = now_ns();
                c.index = 0;
                publish_rate();
            }
            break;
        case 0x48:
            c.block_size = uint32_t(c.args[0] | (c.args[1] << 8)) + 1;
            break;
        case 0x98:
            start_recording();
            break;
        case 0xD0:
            c.halted = true;
            publish_rate();
            break;
        case 0xDA:
            c.stop_after_block = true;
            break;
        case 0xA0:
            c.mono = true;
            break;
        case 0xD3:
            c.speaker_on = false;
            break;
        default:
            break;
    }
}

void dsp_byte(uint8_t value) {
    Card& c = g_card;
    c.busy_reads = 2;
    if (c.args_needed > 0) {
        c.args[c.args_have++] = value;
        if (c.args_have < c.args_needed)
            return;
        c.args_needed = 0;
        execute(c.command);
        return;
    }
    c.command = value;
    c.args_have = 0;
    c.args_needed = argument_count(value);
    if (c.args_needed == 0)
        execute(value);
}

void begin_reset() {
    Card& c = g_card;
    c.in_reset = true;
    c.recording = false;
    c.halted = false;
    c.stop_after_block = false;
    c.queue_count = 0;
    c.last_byte = 0xFF;
    c.args_needed = 0;
    publish_rate();
}

void end_reset() {
    Card& c = g_card;
    c.in_reset = false;
    c.queue_head = 0;
    c.queue_count = 0;
    int noise = c.dsp_noise_bytes < 0 ? 0 : c.dsp_noise_bytes;
    if (noise > kQueueSize - 1)
        noise = kQueueSize - 1;
    for (int i = 0; i < noise; ++i) {
        uint8_t b = uint8_t(0x13 * i + 0x07);
        c.queue[c.queue_count++] = b == 0xAA ? 0x00 : b;
    }
    c.queue[c.queue_count++] = 0xAA;
    c.data_delay = 1;
}

bool data_ready() {
    Card& c = g_card;
    if (c.data_delay > 0) {
        --c.data_delay;
        return false;
    }
    return c.queue_count > 0;
}

uint8_t port_in(void*, uint16_t port) {
    Card& c = g_card;
    switch (port - kCardBase) {
        case 0x05:
            return c.mixer[c.mixer_index];
        case 0x0A:
            if (data_ready()) {
                c.last_byte = c.queue[c.queue_head];
                c.queue_head = (c.queue_head + 1) % kQueueSize;
                --c.queue_count;
            }
            return c.last_byte;
        case 0x0C:
            if (c.busy_reads > 0 || c.in_reset) {
                if (c.busy_reads > 0)
                    --c.busy_reads;
                return 0xFF;
            }
            return 0x7F;
        case 0x0E: {
            acknowledge_interrupt();
            return data_ready() ? 0xFF : 0x7F;
        }
        default:  // +0Fh (no 16-bit interrupt on this card) and the rest
            return 0xFF;
    }
}

void port_out(void*, uint16_t port, uint8_t value) {
    Card& c = g_card;
    switch (port - kCardBase) {
        case 0x04:
            c.mixer_index = value;
            break;
        case 0x05:
            if (c.mixer_index == 0x00) {
                mixer_reset();
                break;
            }
            c.mixer[c.mixer_index] = value;
            update_mixer_route();
            break;
        case 0x06:
            if (value & 1)
                begin_reset();
            else if (c.in_reset)
                end_reset();
            break;
        case 0x0C:
            dsp_byte(value);
            break;
        default:
            break;
    }
}

}  // namespace

void attach_sound_card(const MachineConfig& config) {
    Card& c = g_card;
    c.present = config.sound_card;
    c.dsp_noise_bytes = config.dsp_bytes_before_ready;
    c.queue_head = 0;
    c.queue_count = 0;
    c.last_byte = 0xFF;
    c.data_delay = 0;
    c.busy_reads = 0;
    c.in_reset = false;
    c.command = 0;
    c.args_needed = 0;
    c.args_have = 0;
    c.time_constant = 0;
    c.block_size = 2048;
    c.mono = false;
    c.speaker_on = true;
    c.recording = false;
    c.halted = false;
    c.stop_after_block = false;
    c.rate = 0;
    c.in_block = 0;
    c.irq_pending = false;
    c.mixer_index = 0;
    c.signal = TestSignal{};
    c.mic_noise = 0x2545F491u;
    mixer_reset();
    publish_rate();
    for (Input& in : g_inputs)
        in.test_position = 0;
    if (!c.present)
        return;
    claim_ports(kCardBase, kCardBase + 0x0F, port_in, port_out, nullptr);
    add_device(catch_up, nullptr);
}

void sb_set_input_device(CardInput input, bool has_device) {
    if (input > kCardLine)
        return;
    g_inputs[input].has_device.store(has_device, std::memory_order_relaxed);
    if (has_device)
        g_inputs[input].device_lost.store(false, std::memory_order_relaxed);
}

void sb_input_device_lost(CardInput input) {
    if (input > kCardLine)
        return;
    g_inputs[input].has_device.store(false, std::memory_order_relaxed);
    g_inputs[input].device_lost.store(true, std::memory_order_relaxed);
}

void sb_feed_samples(CardInput input, const uint8_t* samples, size_t count) {
    if (input > kCardLine)
        return;
    Input& in = g_inputs[input];
    uint32_t head = in.head.load(std::memory_order_relaxed);
    uint32_t tail = in.tail.load(std::memory_order_acquire);
    uint32_t room = kRingSize - (head - tail);
    if (count > room)
        count = room;  // a full ring drops the newest samples
    for (size_t i = 0; i < count; ++i)
        in.ring[(head + uint32_t(i)) & (kRingSize - 1)] = samples[i];
    in.head.store(head + uint32_t(count), std::memory_order_release);
}

void sb_set_test_samples(CardInput input, const uint8_t* samples, size_t count, bool loop) {
    if (input > kCardLine)
        return;
    Input& in = g_inputs[input];
    in.test_samples.assign(samples, samples + (samples != nullptr ? count : 0));
    in.test_position = 0;
    in.test_loop = loop;
}

int32_t sb_recording_rate() {
    return g_rate_now.load(std::memory_order_relaxed);
}

uint64_t sb_samples_recorded() {
    return g_recorded.load(std::memory_order_relaxed);
}

}  // namespace pc
