// The emulated chips at port level: 8259 delivery and in-service state, 8237 transfers,
// the card's DSP handshakes and its recording, mixer gain and inputs.
#include <cmath>

#include "analyzer/acquisition/dma.h"
#include "analyzer/acquisition/dsp.h"
#include "pc/internal/chipset.h"
#include "tests/acquisition/fixture.h"

namespace {

using Pic = AcquisitionTest;
using Dma = AcquisitionTest;
using Card = AcquisitionTest;

struct Delivered {
    int count = 0;
};

void count_entry(void* ctx) {
    ++static_cast<Delivered*>(ctx)->count;
}

TEST_F(Pic, StartsWithTheBiosMaskAndNestsByInService) {
    EXPECT_EQ(pc::inportb(0x21), 0xB8);
    Delivered d;
    pc::set_vector(0x0D, pc::register_handler(count_entry, &d));

    pc::pic_set_line(5, true);  // masked: held as a request
    pc::platform_sync();
    EXPECT_EQ(d.count, 0);
    pc::outportb(0x21, 0x98);
    pc::platform_sync();
    EXPECT_EQ(d.count, 1);
    EXPECT_EQ(pc::pic_in_service(0), 0x20);

    // A new edge while in service waits for the end of interrupt.
    pc::pic_set_line(5, false);
    pc::pic_set_line(5, true);
    pc::platform_sync();
    EXPECT_EQ(d.count, 1);
    pc::outportb(0x20, 0x20);
    pc::platform_sync();
    EXPECT_EQ(d.count, 2);

    // Nothing while the interrupt flag is clear; delivery follows enable.
    pc::outportb(0x20, 0x20);
    pc::pic_set_line(5, false);
    pc::disable();
    pc::pic_set_line(5, true);
    pc::platform_sync();
    EXPECT_EQ(d.count, 2);
    pc::enable();
    EXPECT_EQ(d.count, 3);
}

TEST_F(Pic, UnhookedLinesGetTheBiosEndOfInterrupt) {
    pc::outportb(0x21, 0x38);  // line 7 enabled, vector left at the BIOS routine
    pc::pic_set_line(7, true);
    pc::platform_sync();
    EXPECT_EQ(pc::pic_in_service(0), 0);
    EXPECT_EQ(pc::pic_requests(0), 0);
    // In-service reads back through the register select.
    pc::outportb(0x20, 0x0B);
    EXPECT_EQ(pc::inportb(0x20), 0x00);
}

// Channel 3 from an address two bytes before the end of page 5, four bytes per pass.
void program_channel3(uint8_t mode) {
    pc::outportb(0x0A, 0x07);
    pc::outportb(0x0C, 0x00);
    pc::outportb(0x0B, mode);
    pc::outportb(0x82, 0x05);
    pc::outportb(0x06, 0xFE);
    pc::outportb(0x06, 0xFF);
    pc::outportb(0x07, 0x03);
    pc::outportb(0x07, 0x00);
}

TEST_F(Dma, AutoInitialisingTransfersWrapInsideThePageAndReload) {
    EXPECT_EQ(pc::dma_write_to_memory(3, 1), pc::DmaResult::refused);  // not programmed
    program_channel3(0x57);
    EXPECT_EQ(pc::dma_write_to_memory(3, 1), pc::DmaResult::refused);  // still masked
    pc::outportb(0x0A, 0x03);
    using R = pc::DmaResult;
    const R expected[] = {R::done, R::done, R::done, R::terminal_count, R::done};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(pc::dma_write_to_memory(3, uint8_t(0x10 + i)), expected[i]) << i;
    EXPECT_EQ(pc::mem_read8(0x5FFFE), 0x14);  // the second pass starts again here
    EXPECT_EQ(pc::mem_read8(0x5FFFF), 0x11);
    EXPECT_EQ(pc::mem_read8(0x50000), 0x12);
    EXPECT_EQ(pc::mem_read8(0x50001), 0x13);
    EXPECT_EQ(pc::mem_read8(0x60000), 0x00);
    // Current address and count read back through the flip-flop.
    pc::outportb(0x0C, 0);
    EXPECT_EQ(pc::inportb(0x06), 0xFF);
    EXPECT_EQ(pc::inportb(0x06), 0xFF);
    EXPECT_EQ(pc::inportb(0x07), 0x02);
    EXPECT_EQ(pc::inportb(0x07), 0x00);
    EXPECT_EQ(pc::inportb(0x08) & 0x08, 0x08);  // channel 3 reached its terminal count
}

TEST_F(Dma, WithoutAutoInitialisationTheChannelMasksItselfAtTheEnd) {
    program_channel3(0x47);
    pc::outportb(0x0A, 0x03);
    for (int i = 0; i < 3; ++i)
        pc::dma_write_to_memory(3, 0);
    EXPECT_EQ(pc::dma_write_to_memory(3, 0), pc::DmaResult::terminal_count);
    EXPECT_EQ(pc::dma_write_to_memory(3, 0), pc::DmaResult::refused);
}

TEST_F(Card, ResetAnswersOnTheDataPortWithoutStatusPolls) {
    // The setup program's probe: pulse, pause, then plain reads of +0Ah.
    pc::outportb(0x226, 1);
    pc::delay_ms(16);
    pc::outportb(0x226, 0);
    int hits = 0;
    for (int i = 0; i < 640; ++i)
        hits += pc::inportb(0x22A) == 0xAA;
    EXPECT_GT(hits, 0);
    // Nothing answers at the other bases.
    for (uint16_t base = 0x200; base <= 0x2C0; base = uint16_t(base + 0x10)) {
        if (base == 0x220)
            continue;
        pc::outportb(uint16_t(base + 6), 1);
        pc::outportb(uint16_t(base + 6), 0);
        EXPECT_EQ(pc::inportb(uint16_t(base + 0x0A)), 0xFF) << std::hex << base;
    }
}

TEST_F(Card, WriteStatusIsBusyForAWhileAfterEachByte) {
    EXPECT_EQ(pc::inportb(0x22C) & 0x80, 0);
    pc::outportb(0x22C, 0xD3);
    EXPECT_EQ(pc::inportb(0x22C) & 0x80, 0x80);
    int reads = 1;
    while ((pc::inportb(0x22C) & 0x80) != 0 && reads < 100)
        ++reads;
    EXPECT_LT(reads, 10);
}

// Starts the recording as the analyzer does: channel 1, the buffer on page 2.
void start_recording(AnalyzerState& s, uint8_t tc, uint16_t length) {
    s.time_constant = tc;
    configure_ports(s, s.dma_channel);
    dsp_init(s);
    allocate_sample_buffer(s);
    start_transfer(s, length);
}

void run_for_ms(int ms) {
    for (int i = 0; i < ms; ++i) {
        pc::advance_clock(1000000);
        pc::platform_sync();
    }
}

// The mixer's input select (register 0Ch) and one input's level register.
void select_input(uint8_t select, uint8_t reg, uint8_t level) {
    pc::outportb(0x224, 0x0C);
    pc::outportb(0x225, select);
    pc::outportb(0x224, reg);
    pc::outportb(0x225, level);
}

TEST_F(Card, RecordsAtTheRateOfTheTimeConstantItWasSent) {
    const struct {
        uint8_t tc;
        int32_t rate;
    } cases[] = {{223, 30303}, {131, 8000}, {234, 45454}, {100, 6410}};
    for (const auto& c : cases) {
        power_on();
        start_recording(s, c.tc, 1024);
        EXPECT_EQ(pc::sb_recording_rate(), c.rate);
        uint64_t before = pc::sb_samples_recorded();
        run_for_ms(500);
        EXPECT_NEAR(double(pc::sb_samples_recorded() - before), c.rate / 2.0, 2.0) << int(c.tc);
    }
}

TEST_F(Card, StopCommandsAndAStallOnlyCostAFewBlocks) {
    start_recording(s, 223, 1024);
    uint64_t start = pc::sb_samples_recorded();
    pc::advance_clock(60LL * 1000000000);  // a process stopped for a minute
    pc::platform_sync();
    uint64_t after_stall = pc::sb_samples_recorded() - start;
    EXPECT_GT(after_stall, 0u);
    EXPECT_LE(after_stall, 4u * 1024);
    run_for_ms(10);
    EXPECT_GT(pc::sb_samples_recorded() - start, after_stall);  // and it goes on

    // DAh ends the recording at the end of the block.
    dsp_write(s, 0xDA);
    run_for_ms(100);
    EXPECT_EQ(pc::sb_recording_rate(), 0);
    EXPECT_EQ((pc::sb_samples_recorded() - start) % 1024, 0u);

    // D0h halts at once.
    power_on();
    start_recording(s, 223, 1024);
    run_for_ms(5);
    dsp_write(s, 0xD0);
    uint64_t halted = pc::sb_samples_recorded();
    run_for_ms(50);
    EXPECT_EQ(pc::sb_samples_recorded(), halted);
}

// The value recorded from the selected input after the mixer writes, from a constant
// test input of 228 (100 above silence).
uint8_t recorded_with(AnalyzerState& s, pc::CardInput input, uint8_t select, uint8_t reg,
                      uint8_t level) {
    static const uint8_t kHigh[1] = {228};
    pc::sb_set_test_samples(input, kHigh, 1, true);
    select_input(select, reg, level);
    (void)s;
    run_for_ms(2);
    return pc::mem_read8(pc::dma_current_address(1) - 1);
}

TEST_F(Card, LevelIsTheRecordingGainOfTheSelectedInput) {
    start_recording(s, 223, 1024);
    const struct {
        pc::CardInput input;
        uint8_t select, reg, level, expected;
    } cases[] = {
        {pc::kCardLine, 0x47, 0x2E, 0xFF, 228},  // top: unity
        {pc::kCardLine, 0x47, 0x2E, 0xEE, 199},  // one step: -3 dB
        {pc::kCardLine, 0x47, 0x2E, 0xAA, 146},  // start value: -15 dB
        {pc::kCardLine, 0x47, 0x2E, 0x00, 128},  // silence
        {pc::kCardCd, 0x43, 0x28, 0xFF, 228},
        {pc::kCardCd, 0x43, 0x28, 0x11, 128 + 1},  // -42 dB
        {pc::kCardMicrophone, 0x41, 0x0A, 7, 228},
        {pc::kCardMicrophone, 0x41, 0x0A, 6, 199},
        {pc::kCardMicrophone, 0x41, 0x0A, 0, 128},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recorded_with(s, c.input, c.select, c.reg, c.level), c.expected)
            << std::hex << int(c.reg) << ' ' << int(c.level);
    }
    // Another input's samples do not leak into the selected one.
    pc::sb_set_test_samples(pc::kCardMicrophone, nullptr, 0, false);
    EXPECT_EQ(recorded_with(s, pc::kCardCd, 0x47, 0x2E, 0x00), 128);
}

// The spread of one buffer recorded from an input at full level.
int spread_of(AnalyzerState& s, uint8_t select, uint8_t reg, uint8_t level) {
    select_input(select, reg, level);
    run_for_ms(40);
    int lo = 255, hi = 0;
    for (uint16_t i = 0; i < 1024; ++i) {
        int v = pc::peekb(s.sample_buffer + i);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return hi - lo;
}

TEST_F(Card, InputsWithoutHostDevices) {
    start_recording(s, 223, 1024);
    EXPECT_GT(spread_of(s, 0x43, 0x28, 0xFF), 150);  // CD: the built-in signal
    EXPECT_GT(spread_of(s, 0x47, 0x2E, 0xFF), 150);  // line without a device: the same
    int mic = spread_of(s, 0x41, 0x0A, 7);           // an open microphone: faint noise
    EXPECT_GT(mic, 0);
    EXPECT_LE(mic, 6);

    // The built-in signal is the same on every power-on.
    auto record = [&]() {
        power_on();
        start_recording(s, 223, 1024);
        spread_of(s, 0x43, 0x28, 0xFF);
        std::vector<uint8_t> v(1024);
        for (uint16_t i = 0; i < 1024; ++i)
            v[i] = pc::peekb(s.sample_buffer + i);
        return v;
    };
    EXPECT_EQ(record(), record());
}

TEST_F(Card, AnInputWhoseDeviceWentAwayIsQuiet) {
    start_recording(s, 223, 1024);
    pc::sb_set_input_device(pc::kCardLine, true);
    pc::sb_input_device_lost(pc::kCardLine);
    int lost = spread_of(s, 0x47, 0x2E, 0xFF);
    EXPECT_GT(lost, 0);
    EXPECT_LE(lost, 6);
    pc::sb_input_device_lost(pc::kCardCd);
    EXPECT_LE(spread_of(s, 0x43, 0x28, 0xFF), 6);
    pc::sb_set_input_device(pc::kCardCd, true);  // a device again
    pc::sb_set_input_device(pc::kCardCd, false);
    EXPECT_GT(spread_of(s, 0x43, 0x28, 0xFF), 150);
}

TEST_F(Card, AHostDeviceFeedsItsInputThroughTheRing) {
    pc::sb_set_input_device(pc::kCardLine, true);
    start_recording(s, 223, 1024);
    select_input(0x47, 0x2E, 0xFF);  // the line input at full level
    std::vector<uint8_t> fed(300);
    for (size_t i = 0; i < fed.size(); ++i)
        fed[i] = uint8_t(i * 7);
    pc::sb_feed_samples(pc::kCardLine, fed.data(), fed.size());
    uint32_t first = pc::dma_current_address(1);
    run_for_ms(20);  // 606 samples: the fed ones, then silence while the host is late
    for (uint32_t i = 0; i < 600; ++i) {
        uint8_t expected = i < fed.size() ? fed[i] : 128;
        ASSERT_EQ(pc::mem_read8(first + i), expected) << i;
    }
}

// With the hold on, a host device whose ring runs empty stops the card's clock instead of
// being recorded as silence: what the host feeds later follows what it fed before, nothing
// is due meanwhile, and with the hold off a late host is silence again.
TEST_F(Card, AHeldInputWaitsForTheHostInsteadOfRecordingSilence) {
    pc::sb_set_input_device(pc::kCardLine, true);
    start_recording(s, 223, 1024);
    select_input(0x47, 0x2E, 0xFF);  // the line input at full level
    run_for_ms(5);                   // the ring is empty: silence
    pc::sb_set_input_hold(true);
    std::vector<uint8_t> fed(500);
    for (size_t i = 0; i < fed.size(); ++i)
        fed[i] = uint8_t(1 + i % 200);
    pc::sb_feed_samples(pc::kCardLine, fed.data(), 300);
    uint32_t first = pc::dma_current_address(1);
    uint64_t recorded = pc::sb_samples_recorded();
    run_for_ms(20);  // 606 samples due, 300 there
    EXPECT_EQ(pc::sb_samples_recorded() - recorded, 300u);
    EXPECT_EQ(pc::next_device_event(), pc::kNoDeadline);
    run_for_ms(100);
    EXPECT_EQ(pc::sb_samples_recorded() - recorded, 300u);
    pc::sb_feed_samples(pc::kCardLine, fed.data() + 300, 200);
    EXPECT_NE(pc::next_device_event(), pc::kNoDeadline);
    run_for_ms(20);
    EXPECT_EQ(pc::sb_samples_recorded() - recorded, 500u);
    for (uint32_t i = 0; i < 500; ++i)
        ASSERT_EQ(pc::mem_read8(first + i), fed[i]) << i;
    pc::sb_set_input_hold(false);
    run_for_ms(20);
    EXPECT_GE(pc::sb_samples_recorded() - recorded, 500u + 600u);  // 20 ms at 30303 a second
    EXPECT_EQ(pc::mem_read8(first + 500), 128);
}

// A host source that counts: each sample one more than the one before.
struct CountingSource {
    uint8_t next = 0;
    size_t calls = 0;
};
void feed_counting(void* ctx, pc::CardInput input, size_t wanted) {
    auto& source = *static_cast<CountingSource*>(ctx);
    ++source.calls;
    std::vector<uint8_t> piece(wanted);
    for (uint8_t& v : piece)
        v = source.next++;
    pc::sb_feed_samples(input, piece.data(), piece.size());
}

// A source fed at the card's demand gets no backlog and loses nothing, however the frames
// come (short, long, after a stall); the tap holds every sample the card recorded.
TEST_F(Card, AHostSourceFeedsWhatTheCardRecordsAndTheTapCopiesIt) {
    CountingSource source;
    pc::sb_set_feed_fragment(256);
    pc::sb_set_input_refill(pc::kCardLine, feed_counting, &source);
    pc::sb_set_input_device(pc::kCardLine, true);
    start_recording(s, 234, 1024);
    select_input(0x47, 0x2E, 0xFF);  // the line input at unity gain
    pc::sb_set_recording_tap(true);
    const uint64_t dropped = pc::sb_samples_dropped(), recorded = pc::sb_samples_recorded();
    std::vector<uint8_t> tapped;
    uint8_t piece[4096];
    for (int step_ms : {1, 16, 500}) {
        for (int t = 0; t < 10; ++t) {
            pc::advance_clock(int64_t(step_ms) * 1000000);
            pc::platform_sync();
            ASSERT_EQ(pc::sb_input_backlog(pc::kCardLine), 0u) << step_ms;
            for (size_t n; (n = pc::sb_take_recorded(piece, sizeof piece)) > 0;)
                tapped.insert(tapped.end(), piece, piece + n);
        }
    }
    EXPECT_EQ(pc::sb_samples_dropped(), dropped);
    EXPECT_EQ(pc::sb_tap_dropped(), 0u);
    ASSERT_EQ(tapped.size(), pc::sb_samples_recorded() - recorded);
    // The stalls cost the card its skipped samples only: what it recorded is the source's
    // samples one after another, far fewer calls than samples.
    for (size_t i = 1; i < tapped.size(); ++i)
        ASSERT_EQ(uint8_t(tapped[i - 1] + 1), tapped[i]) << i;
    EXPECT_LT(source.calls * 4, tapped.size());
    // And the tap holds what the DMA wrote: the last 1024 samples are the buffer's.
    uint32_t next = pc::dma_current_address(1);
    for (uint32_t i = 1; i <= 1024; ++i)
        ASSERT_EQ(pc::mem_read8((next & ~1023u) | ((next - i) & 1023u)), tapped[tapped.size() - i])
            << i;
    pc::sb_set_recording_tap(false);
    pc::sb_set_input_refill(pc::kCardLine, nullptr, nullptr);
    pc::sb_set_input_device(pc::kCardLine, false);
}

}  // namespace

namespace {

// The card's handler as a program hooks it: acknowledge the card and the controller, and
// note when it ran.
struct BlockEnds {
    std::vector<int64_t> at;
};
void acknowledge_block(void* ctx) {
    static_cast<BlockEnds*>(ctx)->at.push_back(pc::now_ns());
    (void)pc::inportb(0x22E);
    pc::outportb(0x20, 0x20);
}

// A wait for a key or a delay sleeps from one event of the card to the next: the handler
// runs at the very time each block ends (not on a grid of wake-ups), every block's interrupt
// comes, and the wait ends with the key or the delay.
TEST_F(Card, WaitsWakeAtEveryBlockEndAndNothingElse) {
    BlockEnds ends;
    pc::set_vector(0x0D, pc::register_handler(acknowledge_block, &ends));
    pc::outportb(0x21, uint8_t(pc::inportb(0x21) & ~0x20));
    const int64_t key_at = 100 * 1000000LL;
    host.keys = {{key_at, 0x011B}};
    start_recording(s, 223, 1024);  // 30303 samples/s: a block every 33.79 ms
    const int64_t origin = pc::now_ns();
    EXPECT_EQ(pc::bios_read_key(), 0x011B);
    EXPECT_EQ(pc::now_ns(), key_at) << "the key ends the wait";
    pc::delay_ms(60);
    ASSERT_EQ(ends.at.size(), 4u);
    for (size_t k = 0; k < ends.at.size(); ++k) {
        const int64_t samples = int64_t(k + 1) * 1024;
        const int64_t due = (samples * 1000000000 + 30303 - 1) / 30303;
        EXPECT_GE(ends.at[k] - origin, due) << k;
        EXPECT_LT(ends.at[k] - origin, due + 100000) << k << ": woken late";
    }
    // The card stopped: nothing is due, and a delay just runs to its end.
    dsp_write(s, 0xD0);
    EXPECT_EQ(pc::next_device_event(), pc::kNoDeadline);
}

// A host capture stream on the virtual clock: it delivers whole fragments of a counting
// signal as the clock reaches their last sample, as a sound server does.
struct FragmentFeeder {
    int32_t rate;
    uint32_t fragment;
    int64_t start_ns;
    uint64_t delivered = 0;

    void deliver_due(int64_t now_ns, uint64_t most = ~0ull) {
        uint64_t produced = uint64_t((now_ns - start_ns) * rate / 1000000000);
        std::vector<uint8_t> block(fragment);
        while (delivered + fragment <= produced && most-- > 0) {
            for (uint32_t i = 0; i < fragment; ++i)
                block[i] = uint8_t(delivered + i);
            pc::sb_feed_samples(pc::kCardLine, block.data(), block.size());
            delivered += fragment;
        }
    }
};

TEST_F(Card, BacklogStaysWithinTwoFragmentsAndAStallLeavesNoLastingDelay) {
    constexpr uint32_t kFragment = 256;
    constexpr size_t kCap = 2 * kFragment + kFragment / 2;  // the most a ring keeps
    pc::sb_set_feed_fragment(kFragment);
    pc::sb_set_input_device(pc::kCardLine, true);
    start_recording(s, 234, 1024);   // 45454 samples/s
    select_input(0x47, 0x2E, 0xFF);  // the line input at full level
    // The stream started a fragment before the card: it is never late.
    FragmentFeeder feeder{45454, kFragment, pc::now_ns() - kFragment * 1000000000LL / 45454};
    uint64_t dropped = pc::sb_samples_dropped();

    // Frames one and sixteen milliseconds apart: nothing is dropped, the delay stays short.
    for (int step_ms : {1, 16}) {
        for (int t = 0; t < 1000; t += step_ms) {
            pc::advance_clock(int64_t(step_ms) * 1000000);
            feeder.deliver_due(pc::now_ns());
            pc::platform_sync();
            ASSERT_LE(pc::sb_input_backlog(pc::kCardLine), kFragment) << step_ms << " ms " << t;
        }
    }
    EXPECT_EQ(pc::sb_samples_dropped(), dropped);

    // Stalls of half a second: the server hands over all it kept meanwhile in one go, and
    // then (in the second case) a late piece of one and a half fragments, which leaves a
    // backlog below the cap but above the usual one.
    for (size_t late : {size_t(0), size_t(kFragment + kFragment / 2)}) {
        dropped = pc::sb_samples_dropped();
        pc::advance_clock(500 * 1000000LL);
        feeder.deliver_due(pc::now_ns());
        pc::platform_sync();
        EXPECT_LE(pc::sb_input_backlog(pc::kCardLine), kCap);
        EXPECT_GT(pc::sb_samples_dropped(), dropped);
        std::vector<uint8_t> piece(late, 128);
        pc::sb_feed_samples(pc::kCardLine, piece.data(), piece.size());
        for (int t = 0; t < 2000; ++t) {
            pc::advance_clock(1000000);
            feeder.deliver_due(pc::now_ns());
            pc::platform_sync();
            ASSERT_LE(pc::sb_input_backlog(pc::kCardLine), kCap) << t;
            // Within a second the delay is back to what it was (give or take the quarter
            // fragment the card keeps in hand), with no further drops.
            if (t == 1000)
                dropped = pc::sb_samples_dropped();
            if (t >= 1000) {
                ASSERT_LE(pc::sb_input_backlog(pc::kCardLine), kFragment + kFragment / 4)
                    << late << ' ' << t;
            }
        }
        EXPECT_EQ(pc::sb_samples_dropped(), dropped) << late;
    }
    // The frames record the fed samples one after another.
    // The buffer starts on a 64 KB page: its 1024 samples are a ring by the low bits.
    uint32_t next = pc::dma_current_address(1);
    auto back = [&](uint32_t i) { return pc::mem_read8((next & ~1023u) | ((next - i) & 1023u)); };
    for (uint32_t i = 2; i < 64; ++i)
        EXPECT_EQ(uint8_t(back(i) + i - 1), back(1)) << i;
}

TEST_F(Card, TellsTheHostWhichInputItRecords) {
    EXPECT_EQ(pc::sb_recording_rate(), 0);
    start_recording(s, 223, 1024);
    const struct {
        uint8_t select;
        pc::CardInput input;
    } cases[] = {{0x47, pc::kCardLine},
                 {0x43, pc::kCardCd},
                 {0x41, pc::kCardMicrophone},
                 {0x45, pc::kCardMicrophone},
                 {0x47, pc::kCardLine}};
    for (const auto& c : cases) {
        pc::outportb(0x224, 0x0C);
        pc::outportb(0x225, c.select);
        EXPECT_EQ(pc::sb_recording_input(), c.input) << std::hex << int(c.select);
    }
    pc::outportb(0x224, 0x00);  // a mixer reset selects the microphone
    pc::outportb(0x225, 0x00);
    EXPECT_EQ(pc::sb_recording_input(), pc::kCardMicrophone);
    dsp_write(s, 0xD0);
    EXPECT_EQ(pc::sb_recording_rate(), 0);
}

}  // namespace
