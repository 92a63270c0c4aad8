// The card bring-up, a whole recording on the virtual clock, and the real program.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "analyzer/acquisition/dma.h"
#include "analyzer/acquisition/dsp.h"
#include "analyzer/acquisition/mixer.h"
#include "analyzer/control/startup.h"
#include "common/config_record.h"
#include "host/core/machine_options.h"
#include "pc/internal/chipset.h"
#include "tests/acquisition/fixture.h"
#include "tests/support/config_image.h"
#include "tests/support/in_temp_folder.h"
#include "tests/support/run_binary.h"

namespace {

using BringUp = AcquisitionTest;
using Recording = AcquisitionTest;

// Checks that the card is brought up, or refused with the right status, text and port traffic, and
// that recorded samples land in the ring buffer. The in-process tests run card_bring_up_steps on
// the fixture's state s inside status_of, followed by dos_exit(0): status 0 means the steps
// returned, 1 or 4 that they ended the program themselves. The port log shows which hardware was
// touched. The last test runs the built program on a config file of its own. A refused channel or
// line is reported in both languages at once, whatever s.language holds.
std::string dma_channel_texts(unsigned channel) {
    std::string c = std::to_string(channel);
    return "   DMA channel " + c +
           " is not supported (only 0 to 3).  Please run KELMID.EXE again and choose "
           "another.\r\n\r"
           "   Canale DMA " +
           c +
           " non supportato (solo da 0 a 3). Eseguire di nuovo KELMID.EXE e sceglierne un "
           "altro.\r\n\r";
}

// Periods count units of 100 ns: time constant 223 means 33 microseconds, so 330. For 100 the
// plain sum would give 1560, but the expected period is 1250, that of 8000 Hz, while the card
// still gets the 100 itself.
TEST_F(BringUp, RateValuesAndTheTimeConstantTheCardGets) {
    const struct {
        int32_t tc;
        uint16_t period;
    } cases[] = {{131, 1250}, {234, 220}, {223, 330}, {100, 1250}};
    for (const auto& c : cases) {
        power_on();
        s.time_constant = c.tc;
        s.sample_rate = derive_sample_rate(c.tc);
        pc::set_port_log(true);
        EXPECT_EQ(status_of([&] {
                      card_bring_up_steps(s);
                      pc::dos_exit(0);
                  }),
                  0);
        EXPECT_EQ(s.sample_period_100ns, c.period) << c.tc;
        for (int m = 0; m < 4; ++m) {
            for (int j = 1; j <= 4; ++j)
                EXPECT_EQ(s.frequency_label_table[m][j], j * ((s.sample_rate / 8) >> m));
        }
        // The last bytes the DSP gets are the time constant command with the low byte.
        std::vector<Access> dsp = written(0x22C, 0x22C);
        // An ASSERT, because the next check indexes two places back from the end.
        ASSERT_GE(dsp.size(), 2u);
        EXPECT_EQ(dsp[dsp.size() - 2], out(0x22C, 0x40));
        EXPECT_EQ(dsp.back(), out(0x22C, uint8_t(c.tc)));
    }
    // s still holds the last case here, and 8000 / 8 = 1000.
    EXPECT_EQ(s.frequency_label_table[0][1], 1000);  // time constant 100: 8000 Hz
}

TEST_F(BringUp, SetsTheMixerAndHooksTheLineAfterTheCardAnswered) {
    EXPECT_EQ(status_of([&] {
                  card_bring_up_steps(s);
                  pc::dos_exit(0);
              }),
              0);
    EXPECT_EQ(s.frequency_label_table[0][4], 4 * 3787);
    // The shift comes before the multiplication: 4 * (3787 >> 3) is 1892, whereas (4 * 3787) >> 3
    // would be 1893.
    EXPECT_EQ(s.frequency_label_table[3][4], 4 * (3787 >> 3));
    EXPECT_EQ(s.input_source, kInputLine);
    EXPECT_EQ(s.line_level, 170);
    EXPECT_EQ(s.cd_level, 170);
    EXPECT_EQ(s.mic_level, 7);
    // The mixer is read in two steps, register number to 224h and then the value from 225h, so
    // each pair must stay together.
    pc::outportb(0x224, 0x0C);
    EXPECT_EQ(pc::inportb(0x225), 0x47);
    pc::outportb(0x224, 0x2E);
    EXPECT_EQ(pc::inportb(0x225), 170);
    pc::outportb(0x224, 0x28);
    EXPECT_EQ(pc::inportb(0x225), 0);  // not written at start-up
    // The mask goes from B8h to 98h: only bit 5, that of IRQ 5, is cleared. The same line's vector
    // is 08h + 5 = 0Dh, checked next.
    EXPECT_EQ(pc::inportb(0x21), 0x98);
    EXPECT_NE(pc::get_vector(0x0D), pc::bios_default_vector(0x0D));
    EXPECT_EQ(pc::sb_recording_rate(), 0);  // the main loop starts the transfer
}

// The order of the start-up matters here: a card that does not answer must end the program before
// the vector, the interrupt controller or the mixer is changed. The DSP ports are not checked,
// since looking for the card needs them.
TEST_F(BringUp, NoCardLeavesVectorMaskAndMixerAlone) {
    host.config.sound_card = false;
    power_on();
    s.language = 0xFFFF;
    pc::set_port_log(true);
    EXPECT_EQ(status_of([&] {
                  card_bring_up_steps(s);
                  pc::dos_exit(0);
              }),
              1);
    host.config.sound_card = true;
    EXPECT_EQ(host.stdout_bytes, "Impossibile inizializzare la scheda sonora!\r\n\r");
    EXPECT_EQ(pc::get_vector(0x0D), pc::bios_default_vector(0x0D));
    EXPECT_TRUE(logged(0x20, 0x21).empty());
    EXPECT_TRUE(logged(0x224, 0x225).empty());
}

TEST_F(BringUp, ChannelsWithoutPortsOfTheirOwnAreRefused) {
    // 3 and 4 sit on either side of the limit. FFFFh must show as 65535 in the message, which the
    // unsigned parameter of dma_channel_texts provides.
    for (uint16_t channel : {0, 1, 2, 3, 4, 5, 0xFFFF}) {
        power_on();
        s.dma_channel = channel;
        pc::set_port_log(true);
        int status = status_of([&] {
            card_bring_up_steps(s);
            pc::dos_exit(0);
        });
        if (channel <= 3) {
            EXPECT_EQ(status, 0) << channel;
            continue;
        }
        EXPECT_EQ(status, 4) << channel;
        EXPECT_EQ(host.stderr_bytes, dma_channel_texts(channel));
        EXPECT_EQ(host.stdout_bytes, "");
        EXPECT_TRUE(logged().empty());  // the card was not touched
        EXPECT_EQ(pc::get_vector(0x0D), pc::bios_default_vector(0x0D));
    }
}

// The counterpart of dma_channel_texts for interrupt lines. The comparison is exact, so the line
// ends and the trailing carriage returns count as well.
std::string irq_line_texts(unsigned line) {
    std::string l = std::to_string(line);
    return "   IRQ line " + l +
           " is not supported (only 0 to 7).  Please run KELMID.EXE again and choose "
           "another.\r\n\r"
           "   Linea IRQ " +
           l +
           " non supportata (solo da 0 a 7). Eseguire di nuovo KELMID.EXE e sceglierne "
           "un'altra.\r\n\r";
}

// A line above 7 is not one of the first controller's: refused before the card or the
// controller is touched, so no other line's mask bit changes.
TEST_F(BringUp, LinesAboveSevenAreRefused) {
    for (uint16_t line : {0, 3, 7, 8, 9, 13, 15, 16, 0xFFFF}) {
        power_on();
        s.irq_line = line;
        pc::set_port_log(true);
        int status = status_of([&] {
            card_bring_up_steps(s);
            pc::dos_exit(0);
        });
        if (line <= 7) {
            EXPECT_EQ(status, 0) << line;
            EXPECT_EQ(pc::inportb(0x21), 0xB8 & ~(1 << line)) << line;
            continue;
        }
        EXPECT_EQ(status, 4) << line;
        EXPECT_EQ(host.stderr_bytes, irq_line_texts(line));
        EXPECT_EQ(host.stdout_bytes, "");
        EXPECT_TRUE(logged().empty()) << line;  // neither the card nor the controller
        EXPECT_EQ(pc::inportb(0x21), 0xB8) << line;
        for (uint8_t v = 0x08; v <= 0x17; ++v)
            EXPECT_EQ(pc::get_vector(v), pc::bios_default_vector(v)) << line;
    }
}

// Runs one second of virtual time in steps of a millisecond, then compares the count of samples,
// the turns of the buffer, the interrupts and the buffer's contents with one another.
TEST_F(Recording, OneKilohertzAtTheConfiguredRateThroughTheRingBuffer) {
    constexpr int kRate = 30303;
    // Two seconds of input for a run of one, so the recording does not reach its end. The wave
    // stays between 28 and 228 and is never clipped.
    std::vector<uint8_t> input(2 * kRate);
    for (size_t k = 0; k < input.size(); ++k)
        input[k] = uint8_t(std::lround(128 + 100 * std::sin(6.283185307179586 * 1000 * k / kRate)));
    pc::sb_set_test_samples(pc::kCardLine, input.data(), input.size(), false);

    ASSERT_EQ(status_of([&] {
                  card_bring_up_steps(s);
                  pc::dos_exit(0);
              }),
              0);
    // Must follow the bring-up, which sets this register to 170 and would overwrite an earlier
    // value.
    mixer_write(s, 0x2E, 0xFF);  // unity gain: the samples arrive unchanged
    start_transfer(s, 1024);
    EXPECT_EQ(pc::sb_recording_rate(), kRate);
    // Switched on after the transfer has started, so that only the interrupt handler's accesses
    // are counted below.
    pc::set_port_log(true);
    uint64_t first = pc::sb_samples_recorded();
    int64_t started = pc::now_ns();
    int wraps = 0;
    uint32_t last_address = pc::dma_current_address(1);
    for (int ms = 0; ms < 1000; ++ms) {
        pc::advance_clock(1000000);
        pc::platform_sync();
        uint32_t a = pc::dma_current_address(1);
        // An address lower than the last one means the buffer began again. A millisecond brings
        // about 30 samples and a turn takes 1024, so no turn can be missed between two looks.
        wraps += a < last_address;
        EXPECT_GE(a, s.sample_buffer.linear());
        EXPECT_LT(a, s.sample_buffer.linear() + 1024);
        last_address = a;
    }
    uint64_t recorded = pc::sb_samples_recorded() - first;
    // A second and the little the handler's port accesses cost on the clock.
    double seconds = double(pc::now_ns() - started) / 1e9;
    EXPECT_GE(seconds, 1.0);
    EXPECT_LT(seconds, 1.001);
    // The margin allows for a sample cut off at either end of the measured time.
    EXPECT_NEAR(double(recorded), kRate * seconds, 1.5);
    // About 30303 samples make 29 full turns, and so 29 * 4 = 116 entries in the log.
    EXPECT_EQ(wraps, int(recorded / 1024));

    // One interrupt per block, each two card reads and two ends of interrupt.
    std::vector<Access> log = logged();
    ASSERT_EQ(log.size(), 4 * (recorded / 1024));
    for (size_t i = 0; i < log.size(); i += 4) {
        // For the two reads only the port is compared; for the two writes the value counts too.
        EXPECT_EQ(log[i].port, 0x22E);
        EXPECT_EQ(log[i + 1].port, 0x22F);
        EXPECT_EQ(log[i + 2], out(0xA0, 0x20));
        EXPECT_EQ(log[i + 3], out(0x20, 0x20));
    }
    EXPECT_EQ(pc::pic_in_service(0), 0);

    // Position j holds the newest sample k with k mod 1024 = j.
    for (uint16_t j = 0; j < 1024; ++j) {
        // With 30310 samples the newest has index 30309 and lies at 30309 mod 1024 = 613, where
        // back is 0. Position 614 gives back = 1023, the oldest sample still held.
        uint64_t back = (recorded - 1 - j) % 1024;
        ASSERT_EQ(pc::peekb(s.sample_buffer + j), input[recorded - 1 - back]) << j;
    }

    // A reset ends it: no more samples, no more interrupts.
    dsp_reset(s);
    // The check below needs a log without the earlier blocks and the reset's own accesses, so
    // logging is started anew after the reset.
    pc::set_port_log(true);
    uint64_t at_reset = pc::sb_samples_recorded();
    // At the old rate 200 ms would bring some 6060 samples and five full blocks, enough for a
    // transfer still running to show.
    for (int ms = 0; ms < 200; ++ms) {
        pc::advance_clock(1000000);
        pc::platform_sync();
    }
    EXPECT_EQ(pc::sb_samples_recorded(), at_reset);
    EXPECT_EQ(pc::sb_recording_rate(), 0);
    EXPECT_TRUE(logged().empty());
}

// Every DMA channel and interrupt line the setup program offers (channel 4 is refused at
// start, above), written to CONFIG.OSC: the card is set to them when the machine starts, so
// a tone reaches the sample buffer through that channel and every block's interrupt comes
// to the analyzer's handler on that line.  A file that names what the card cannot be set
// to, or no file, leaves the card at DMA 1 and line 5.
TEST_F(Recording, TheCardIsSetToTheChannelAndLineOfTheSettings) {
    constexpr int kRate = 30303;
    std::vector<uint8_t> tone(kRate);
    for (size_t k = 0; k < tone.size(); ++k)
        tone[k] = uint8_t(std::lround(128 + 100 * std::sin(6.283185307179586 * 1000 * k / kRate)));
    TempDir dir;
    InFolder in_folder(dir.path);
    for (uint16_t dma = 1; dma <= 3; ++dma) {
        for (uint16_t irq = 3; irq <= 7; ++irq) {
            SCOPED_TRACE("DMA " + std::to_string(dma) + ", IRQ " + std::to_string(irq));
            dir.write(kConfigFileName, config_file(dma, irq));
            host.config = pc::MachineConfig{};
            card_wiring_from_config_file(&host.config);
            power_on();
            s.dma_channel = dma;
            s.irq_line = irq;
            pc::sb_set_test_samples(pc::kCardLine, tone.data(), tone.size(), true);
            ASSERT_EQ(status_of([&] {
                          card_bring_up_steps(s);
                          pc::dos_exit(0);
                      }),
                      0);
            mixer_write(s, 0x2E, 0xFF);
            start_transfer(s, 1024);
            pc::set_port_log(true);
            for (int ms = 0; ms < 200; ++ms) {
                pc::advance_clock(1000000);
                pc::platform_sync();
            }
            int low = 255, high = 0;
            for (uint16_t j = 0; j < 1024; ++j) {
                low = std::min<int>(low, pc::peekb(s.sample_buffer + j));
                high = std::max<int>(high, pc::peekb(s.sample_buffer + j));
            }
            EXPECT_LE(low, 30);
            EXPECT_GE(high, 226);
            // Five blocks in 200 ms, each acknowledged by the handler.
            std::vector<Access> handled = logged(0x22E, 0x22E);
            EXPECT_EQ(handled.size(), 5u);
            EXPECT_EQ(written(0x20, 0x20).size(), 5u);
        }
    }
    for (const std::string& file :
         {config_file(4, 7), config_file(2, 9), std::string("corrupted"), std::string()}) {
        std::filesystem::remove(kConfigFileName);
        if (!file.empty())
            dir.write(kConfigFileName, file);
        host.config = pc::MachineConfig{};
        card_wiring_from_config_file(&host.config);
        EXPECT_EQ(host.config.card_dma_channel, 1);
        EXPECT_EQ(host.config.card_irq_line, 5);
    }
}

// ---------------------------------------------------------------------------------------
// The real program in a folder of its own.

TEST(Vantori, SaysWhyTheCardCannotBeBroughtUp) {
    const struct {
        uint16_t dma, language, irq;
        std::vector<std::string> env;
        int status;
        std::string out, err;
    } cases[] = {
        {1, 0, 5, {"OSTREVAN_PC_NO_CARD=1"}, 1, "Unable to initialize sound card !!!\r\n\r", ""},
        {1,
         0xFFFF,
         5,
         {"OSTREVAN_PC_NO_CARD=1"},
         1,
         "Impossibile inizializzare la scheda sonora!\r\n\r",
         ""},
        {1, 0, 5, {"OSTREVAN_PC_DSP_NOISE=99"}, 1, "Unable to initialize sound card !!!\r\n\r", ""},
        {4, 0, 5, {}, 4, "", dma_channel_texts(4)},
        {1, 0xFFFF, 10, {}, 4, "", irq_line_texts(10)},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write(kConfigFileName, config_file(c.dma, c.irq, c.language));
        BinaryRun run = run_binary(binary_path("vantori"), dir.path, {}, c.env);
        EXPECT_EQ(run.status, c.status) << c.dma << ' ' << (c.env.empty() ? "" : c.env[0]);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

}  // namespace
