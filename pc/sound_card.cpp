// The sound card of the machine: a Sound Blaster compatible DSP and mixer at 220h,
// recording through the 8-bit DMA channel and interrupting on the line its jumpers are set to
// (the machine's configuration: 1 and 5 unless it says otherwise).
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
// has come, each through one DMA request, and raises its line at the end of every block.
// After a long stall only the last few blocks are produced, so that a paused process does
// not spin on work nobody will see.
//
// Mixer (+04h index, +05h data): 0Ch selects the recorded input (bits 2-1: 01 CD, 11
// line, else microphone), 0Ah is the microphone level (0 to 7), 28h the CD and 2Eh the
// line level (two 4-bit halves, the mean of which counts).  The selected input's level is
// its recording gain: 0 is silence, the top level unity, and each step below it 3 dB less
// (level 10 of 15, the analyzer's start value, is -15 dB).  Writing register 00h resets
// the mixer to its power-on state: every level 0, the microphone selected.
//
// The card is a record of the machine, reset whole at power-on; its ports and its
// catch-up reach it through their context pointer.  The inputs the host feeds (rings
// written by a capture thread, test samples) are one long-lived object of this file that
// a power cycle only rewinds.  A host source (a sound file) feeds its input from inside
// the catch-up, exactly the samples the card is about to record; the tap copies every
// recorded sample into a ring the host drains.
#include "pc/sound_card.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "pc/clock.h"
#include "pc/internal/chipset.h"
#include "pc/internal/trace.h"
#include "pc/ports.h"

namespace pc {
namespace {

// ---------------------------------------------------------------------------------------
// Inputs.  Their wiring (host devices, rings, test samples) belongs to the host and
// outlives a power cycle; a power-on only rewinds the test samples and the signals.

constexpr uint32_t kRingSize = 1u << 15;  // a power of two
// The host's fragment until it says otherwise (sb_set_feed_fragment), and the largest it
// may say.
constexpr uint32_t kDefaultFragment = 256;
constexpr uint32_t kMaxFragment = 4096;

// The samples a ring may hold ahead of the card's time: two fragments and half of one more,
// so that a fragment that arrives just before the next one is due is kept whole.  A ring
// beyond it is cut to half a fragment at once.
uint32_t backlog_cap(uint32_t fragment) {
    return 2 * fragment + fragment / 2;
}
uint32_t backlog_after_cut(uint32_t fragment) {
    return fragment / 2;
}
// A backlog that never fell below a quarter of a fragment for a whole window (what is left
// of a burst that came in pieces, a server clock a little faster than the card's) is a
// delay nobody needs: the window's end drops the oldest samples down to that quarter.
constexpr int64_t kBacklogWindowNs = 500000000;
uint32_t backlog_floor(uint32_t fragment) {
    return fragment / 4;
}

struct Input {
    std::atomic<bool> has_device{false};
    std::atomic<bool> device_lost{false};
    std::atomic<uint32_t> head{0};  // written by the host's capture thread
    std::atomic<uint32_t> tail{0};  // written by the card
    uint32_t least_backlog = ~0u;   // the card's: the least backlog in this window
    int64_t window_end_ns = 0;
    uint8_t ring[kRingSize];
    std::vector<uint8_t> test_samples;
    size_t test_position = 0;
    bool test_loop = false;
    InputRefillFn refill = nullptr;  // set by the host on the program's thread
    void* refill_ctx = nullptr;
};

// The host's copy of the recorded samples: written by the card, drained by the host.
struct RecordTap {
    std::atomic<bool> on{false};
    std::atomic<uint32_t> head{0};  // written by the card
    std::atomic<uint32_t> tail{0};  // written by the host
    std::atomic<uint64_t> dropped{0};
    uint8_t ring[kRecordTapSize];
};

// What the host side of the card reaches from any thread: the inputs, the count of
// recorded samples and the rate recorded at.  One object for the process (static
// storage), apart from the machine's Card record because a capture thread may write it
// while the machine powers on again.
struct HostSide {
    Input inputs[3];
    std::atomic<uint64_t> recorded{0};
    std::atomic<int32_t> rate_now{0};                 // what sb_recording_rate reports
    std::atomic<uint8_t> input_now{kCardMicrophone};  // what sb_recording_input reports
    std::atomic<uint32_t> fragment{kDefaultFragment};
    std::atomic<uint64_t> dropped{0};
    std::atomic<bool> hold{false};
    RecordTap tap;
};
HostSide g_host;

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

void publish_recording(const Card& c) {
    g_host.rate_now.store(c.present && c.recording && !c.halted ? c.rate : 0,
                          std::memory_order_relaxed);
    g_host.input_now.store(c.selected, std::memory_order_relaxed);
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

void update_mixer_route(Card& c) {
    switch ((c.mixer[kMixerInputSelect] >> 1) & 3) {
        case kMixerSelectCd:
            c.selected = kCardCd;
            c.gain_q16 = gain_for(mean_of_halves(c.mixer[kMixerCdLevel]), 15);
            break;
        case kMixerSelectLine:
            c.selected = kCardLine;
            c.gain_q16 = gain_for(mean_of_halves(c.mixer[kMixerLineLevel]), 15);
            break;
        default:
            c.selected = kCardMicrophone;
            c.gain_q16 = gain_for(c.mixer[kMixerMicLevel] & 7, 7);
            break;
    }
    publish_recording(c);
}

void mixer_reset(Card& c) {
    std::memset(c.mixer, 0, sizeof c.mixer);
    update_mixer_route(c);
}

// ---------------------------------------------------------------------------------------
// Samples

void drop_oldest(Input& in, uint32_t tail, uint32_t count) {
    in.tail.store(tail + count, std::memory_order_release);
    g_host.dropped.fetch_add(count, std::memory_order_relaxed);
}

// Drops the oldest samples of a ring whose backlog is more than the cap, or has stayed
// above its floor for a window: what a stall of the process left behind would otherwise
// delay every later sample for good.
void trim_ring(Input& in, uint32_t fragment, int64_t now) {
    uint32_t head = in.head.load(std::memory_order_acquire);
    uint32_t tail = in.tail.load(std::memory_order_relaxed);
    uint32_t backlog = head - tail;
    if (backlog > backlog_cap(fragment)) {
        drop_oldest(in, tail, backlog - backlog_after_cut(fragment));
        tail = head - backlog_after_cut(fragment);
        backlog = backlog_after_cut(fragment);
    }
    if (backlog < in.least_backlog)
        in.least_backlog = backlog;
    if (now < in.window_end_ns)
        return;
    if (in.least_backlog != ~0u && in.least_backlog > backlog_floor(fragment))
        drop_oldest(in, tail, in.least_backlog - backlog_floor(fragment));
    in.least_backlog = ~0u;
    in.window_end_ns = now + kBacklogWindowNs;
}

void tap_sample(uint8_t v) {
    RecordTap& t = g_host.tap;
    if (!t.on.load(std::memory_order_relaxed))
        return;
    uint32_t head = t.head.load(std::memory_order_relaxed);
    if (head - t.tail.load(std::memory_order_acquire) >= kRecordTapSize) {
        t.dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    t.ring[head & (kRecordTapSize - 1)] = v;
    t.head.store(head + 1, std::memory_order_release);
}

// wanted: the samples of this input still to record in this catch-up, this one included.
uint8_t raw_sample(Card& c, CardInput which, size_t wanted) {
    Input& in = g_host.inputs[which];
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
        if (in.head.load(std::memory_order_acquire) == tail && in.refill != nullptr)
            in.refill(in.refill_ctx, which, wanted);
        if (in.head.load(std::memory_order_acquire) == tail)
            return 128;  // the host is late: silence
        uint8_t v = in.ring[tail & (kRingSize - 1)];
        in.tail.store(tail + 1, std::memory_order_release);
        return v;
    }
    if (which == kCardMicrophone || in.device_lost.load(std::memory_order_relaxed))
        // an open input: a faint hiss
        return uint8_t(126 + next_noise(c.mic_noise) % 5);
    return test_signal_sample(c.signal, c.rate);
}

uint8_t recorded_sample(Card& c, size_t wanted) {
    int32_t v = int32_t(raw_sample(c, c.selected, wanted)) - 128;
    int32_t out = 128 + ((v * c.gain_q16 + 32768) >> 16);
    uint8_t sample = uint8_t(out < 0 ? 0 : out > 255 ? 255 : out);
    tap_sample(sample);
    return sample;
}

// ---------------------------------------------------------------------------------------
// Recording

void raise_interrupt(Card& c) {
    c.irq_pending = true;
    pic_set_line(*c.pics, c.irq_line, true);
}

void acknowledge_interrupt(Card& c) {
    if (c.irq_pending) {
        c.irq_pending = false;
        pic_set_line(*c.pics, c.irq_line, false);
    }
}

void start_recording(Card& c) {
    c.recording = true;
    c.halted = false;
    c.stop_after_block = false;
    c.rate = rate_of(c.time_constant);
    c.origin_ns = now_ns();
    c.index = 0;
    c.in_block = 0;
    publish_recording(c);
}

void rebase(Card& c) {
    if (c.index >= c.rate) {
        int64_t seconds = c.index / c.rate;
        c.origin_ns += seconds * 1000000000;
        c.index -= seconds * c.rate;
    }
}

// Whether the input the card records holds it (sb_set_input_hold): a host device's ring with
// nothing in it.
bool held(const Card& c) {
    if (!g_host.hold.load(std::memory_order_relaxed))
        return false;
    const Input& in = g_host.inputs[c.selected];
    return in.has_device.load(std::memory_order_relaxed) && in.refill == nullptr &&
           in.test_samples.empty() &&
           in.head.load(std::memory_order_acquire) == in.tail.load(std::memory_order_relaxed);
}

void record_due(Card& c, int64_t now) {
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
    uint64_t moved = 0;  // counted for the host once per catch-up
    const bool may_hold = g_host.hold.load(std::memory_order_relaxed);
    for (int64_t i = 0; i < due; ++i) {
        if (may_hold && held(c)) {
            // The clock waits for the host: the next sample is due from now on.
            c.origin_ns = now - c.index * 1000000000 / c.rate;
            break;
        }
        ++c.index;
        DmaResult r =
            dma_write_to_memory(*c.dma, c.dma_channel, recorded_sample(c, size_t(due - i)));
        if (r == DmaResult::refused)
            continue;  // no transfer: the sample is lost
        ++moved;
        if (++c.in_block < c.block_size)
            continue;
        c.in_block = 0;
        raise_interrupt(c);
        if (c.stop_after_block) {
            c.recording = false;
            publish_recording(c);
            break;
        }
    }
    g_host.recorded.fetch_add(moved, std::memory_order_relaxed);
    rebase(c);
}

// The samples whose time has come, then what is left in the rings is cut to the backlog cap
// (the rings of inputs not recorded now too, so that a switch finds no old samples).
void catch_up(void* ctx, int64_t now) {
    record_due(*static_cast<Card*>(ctx), now);
    uint32_t fragment = g_host.fragment.load(std::memory_order_relaxed);
    for (Input& in : g_host.inputs)
        trim_ring(in, fragment, now);
}

// The end of the block being recorded: when its last sample is due.  Samples the DMA
// controller refuses do not count towards a block, so the block may end later; a waiting
// program then just looks again.
int64_t next_block_end(void* ctx) {
    const Card& c = *static_cast<const Card*>(ctx);
    if (!c.recording || c.halted || c.rate <= 0 || held(c))
        return kNoDeadline;
    int64_t last = c.index + int64_t(c.block_size - c.in_block);
    return c.origin_ns + (last * 1000000000 + c.rate - 1) / c.rate;
}

// ---------------------------------------------------------------------------------------
// DSP

// The commands the DSP knows and the argument bytes each takes.
struct DspCommandInfo {
    DspCommand command;
    int arguments;
};
constexpr DspCommandInfo kDspCommands[] = {
    {DspCommand::direct_output, 1},        {DspCommand::dma_output_8bit, 2},
    {DspCommand::dma_input_8bit, 2},       {DspCommand::midi_output, 1},
    {DspCommand::set_time_constant, 1},    {DspCommand::set_output_rate, 2},
    {DspCommand::set_input_rate, 2},       {DspCommand::set_block_size, 2},
    {DspCommand::auto_init_input_8bit, 0}, {DspCommand::mono_input, 0},
    {DspCommand::halt_dma_8bit, 0},        {DspCommand::speaker_off, 0},
    {DspCommand::exit_auto_init_8bit, 0},  {DspCommand::invert_byte, 1},
    {DspCommand::write_test_register, 1},
};

// The argument bytes of a command; an unknown command takes none and does nothing.
int argument_count(uint8_t command) {
    for (const DspCommandInfo& info : kDspCommands) {
        if (uint8_t(info.command) == command)
            return info.arguments;
    }
    if (core::trace_enabled())
        core::trace("sound card: unknown DSP command %02Xh ignored", command);
    return 0;
}

void execute(Card& c, uint8_t command) {
    switch (DspCommand(command)) {
        case DspCommand::set_time_constant:
            c.time_constant = c.args[0];
            if (c.recording) {  // a new rate from now on
                catch_up(&c, now_ns());
                c.rate = rate_of(c.time_constant);
                c.origin_ns = now_ns();
                c.index = 0;
                publish_recording(c);
            }
            break;
        case DspCommand::set_block_size:
            c.block_size = uint32_t(c.args[0] | (c.args[1] << 8)) + 1;
            break;
        case DspCommand::auto_init_input_8bit:
            start_recording(c);
            break;
        case DspCommand::halt_dma_8bit:
            c.halted = true;
            publish_recording(c);
            break;
        case DspCommand::exit_auto_init_8bit:
            c.stop_after_block = true;
            break;
        case DspCommand::mono_input:
            c.mono = true;
            break;
        case DspCommand::speaker_off:
            c.speaker_on = false;
            break;
        default:
            break;
    }
}

void dsp_byte(Card& c, uint8_t value) {
    c.busy_reads = 2;
    if (c.args_needed > 0) {
        c.args[c.args_have++] = value;
        if (c.args_have < c.args_needed)
            return;
        c.args_needed = 0;
        execute(c, c.command);
        return;
    }
    c.command = value;
    c.args_have = 0;
    c.args_needed = argument_count(value);
    if (c.args_needed == 0)
        execute(c, value);
}

void begin_reset(Card& c) {
    c.in_reset = true;
    c.recording = false;
    c.halted = false;
    c.stop_after_block = false;
    c.queue_count = 0;
    c.last_byte = 0xFF;
    c.args_needed = 0;
    publish_recording(c);
}

void end_reset(Card& c) {
    c.in_reset = false;
    c.queue_head = 0;
    c.queue_count = 0;
    int noise = c.dsp_noise_bytes < 0 ? 0 : c.dsp_noise_bytes;
    if (noise > kDspQueueSize - 1)
        noise = kDspQueueSize - 1;
    for (int i = 0; i < noise; ++i) {
        uint8_t b = uint8_t(0x13 * i + 0x07);
        c.queue[c.queue_count++] = b == kDspReady ? 0x00 : b;
    }
    c.queue[c.queue_count++] = kDspReady;
    c.data_delay = 1;
}

bool data_ready(Card& c) {
    if (c.data_delay > 0) {
        --c.data_delay;
        return false;
    }
    return c.queue_count > 0;
}

uint8_t port_in(void* ctx, uint16_t port) {
    Card& c = *static_cast<Card*>(ctx);
    switch (port - kCardBase) {
        case kCardMixerData:
            return c.mixer[c.mixer_index];
        case kCardDspReadData:
            if (data_ready(c)) {
                c.last_byte = c.queue[c.queue_head];
                c.queue_head = (c.queue_head + 1) % kDspQueueSize;
                --c.queue_count;
            }
            return c.last_byte;
        case kCardDspWrite:
            if (c.busy_reads > 0 || c.in_reset) {
                if (c.busy_reads > 0)
                    --c.busy_reads;
                return kDspStatusSet;
            }
            return kDspStatusClear;
        case kCardDspReadStatus:
            acknowledge_interrupt(c);
            return data_ready(c) ? kDspStatusSet : kDspStatusClear;
        default:  // kCardDspAck16 (no 16-bit interrupt on this card) and the rest
            return 0xFF;
    }
}

void port_out(void* ctx, uint16_t port, uint8_t value) {
    Card& c = *static_cast<Card*>(ctx);
    switch (port - kCardBase) {
        case kCardMixerIndex:
            c.mixer_index = value;
            break;
        case kCardMixerData:
            if (c.mixer_index == kMixerReset) {
                mixer_reset(c);
                break;
            }
            c.mixer[c.mixer_index] = value;
            update_mixer_route(c);
            break;
        case kCardDspReset:
            if (value & 1)
                begin_reset(c);
            else if (c.in_reset)
                end_reset(c);
            break;
        case kCardDspWrite:
            dsp_byte(c, value);
            break;
        default:
            break;
    }
}

}  // namespace

void attach_sound_card(Card& card, DmaController& dma, PicPair& pics, const MachineConfig& config) {
    card = Card{};
    card.dma = &dma;
    card.pics = &pics;
    card.present = config.sound_card;
    card.dma_channel = config.card_dma_channel & 3;
    card.irq_line = config.card_irq_line & 7;
    card.dsp_noise_bytes = config.dsp_bytes_before_ready;
    update_mixer_route(card);
    publish_recording(card);
    for (Input& in : g_host.inputs) {
        in.test_position = 0;
        in.least_backlog = ~0u;
        in.window_end_ns = 0;
    }
    if (!card.present)
        return;
    claim_ports(kCardBase, kCardBase + kCardLastPort, port_in, port_out, &card);
    add_device(catch_up, &card, next_block_end);
}

void sb_set_input_device(CardInput input, bool has_device) {
    if (input > kCardLine)
        return;
    g_host.inputs[input].has_device.store(has_device, std::memory_order_relaxed);
    if (has_device)
        g_host.inputs[input].device_lost.store(false, std::memory_order_relaxed);
}

void sb_input_device_lost(CardInput input) {
    if (input > kCardLine)
        return;
    g_host.inputs[input].has_device.store(false, std::memory_order_relaxed);
    g_host.inputs[input].device_lost.store(true, std::memory_order_relaxed);
}

void sb_feed_samples(CardInput input, const uint8_t* samples, size_t count) {
    if (input > kCardLine)
        return;
    Input& in = g_host.inputs[input];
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
    Input& in = g_host.inputs[input];
    in.test_samples.assign(samples, samples + (samples != nullptr ? count : 0));
    in.test_position = 0;
    in.test_loop = loop;
}

void sb_set_input_hold(bool on) {
    g_host.hold.store(on, std::memory_order_relaxed);
}

void sb_set_feed_fragment(size_t samples) {
    uint32_t f = samples < 1 ? 1 : samples > kMaxFragment ? kMaxFragment : uint32_t(samples);
    g_host.fragment.store(f, std::memory_order_relaxed);
}

size_t sb_input_backlog(CardInput input) {
    if (input > kCardLine)
        return 0;
    const Input& in = g_host.inputs[input];
    return in.head.load(std::memory_order_acquire) - in.tail.load(std::memory_order_acquire);
}

uint64_t sb_samples_dropped() {
    return g_host.dropped.load(std::memory_order_relaxed);
}

CardInput sb_recording_input() {
    return CardInput(g_host.input_now.load(std::memory_order_relaxed));
}

int32_t sb_recording_rate() {
    return g_host.rate_now.load(std::memory_order_relaxed);
}

uint64_t sb_samples_recorded() {
    return g_host.recorded.load(std::memory_order_relaxed);
}

void sb_set_input_refill(CardInput input, InputRefillFn refill, void* ctx) {
    if (input > kCardLine)
        return;
    g_host.inputs[input].refill = refill;
    g_host.inputs[input].refill_ctx = ctx;
}

void sb_set_recording_tap(bool on) {
    RecordTap& t = g_host.tap;
    t.on.store(false, std::memory_order_relaxed);
    t.tail.store(t.head.load(std::memory_order_acquire), std::memory_order_release);
    t.dropped.store(0, std::memory_order_relaxed);
    t.on.store(on, std::memory_order_release);
}

size_t sb_take_recorded(uint8_t* out, size_t capacity) {
    RecordTap& t = g_host.tap;
    uint32_t tail = t.tail.load(std::memory_order_relaxed);
    uint32_t head = t.head.load(std::memory_order_acquire);
    size_t count = head - tail;
    if (count > capacity)
        count = capacity;
    for (size_t i = 0; i < count; ++i)
        out[i] = t.ring[(tail + uint32_t(i)) & (kRecordTapSize - 1)];
    t.tail.store(tail + uint32_t(count), std::memory_order_release);
    return count;
}

uint64_t sb_tap_dropped() {
    return g_host.tap.dropped.load(std::memory_order_relaxed);
}

}  // namespace pc
