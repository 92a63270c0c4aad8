// The analyzer's acquisition procedures seen at the port bus: DSP reset and check, the DMA
// programming and the page of the sample buffer, the interrupt hook and handler, the
// mixer sequences and readouts.
#include <string>

#include "analyzer/acquisition/dma.h"
#include "analyzer/acquisition/dsp.h"
#include "analyzer/acquisition/interrupt.h"
#include "analyzer/acquisition/mixer.h"
#include "tests/acquisition/fixture.h"

namespace {

using Dsp = AcquisitionTest;
using SampleMemory = AcquisitionTest;
using InterruptLine = AcquisitionTest;
using Mixer = AcquisitionTest;

// The whole log is compared, reads included, so one poll more or less on the reset port fails the
// test. The four reads between writing 1 and writing 0 are what keeps the pulse up for a while.
TEST_F(Dsp, ResetIsOneStatusReadThePulseOfFourReadsAndTheEnd) {
    pc::set_port_log(true);
    dsp_reset(s);
    const std::vector<Access> expected = {in(0x22E, 0x7F), out(0x226, 1),   in(0x226, 0xFF),
                                          in(0x226, 0xFF), in(0x226, 0xFF), in(0x226, 0xFF),
                                          out(0x226, 0)};
    EXPECT_EQ(logged(), expected);
}

TEST_F(Dsp, InitPassesWhenTheReadyByteComesWithinAHundredPolls) {
    // With 98 bytes ahead, the ready byte is the 99th to come and is still found. With 99 ahead it
    // is the 100th, and dsp_init ends the program.
    const struct {
        int bytes_before;
        bool passes;
    } cases[] = {{0, true}, {1, true}, {40, true}, {98, true}, {99, false}};
    for (const auto& c : cases) {
        // This is set before power_on because scripted_reset receives the host there; set later,
        // it would miss the reset for this case.
        host.config.dsp_bytes_before_ready = c.bytes_before;
        power_on();
        pc::set_port_log(true);
        int status = status_of([&] { dsp_init(s); });
        // A status of -1 means that dsp_init returned normally, since status_of gives a real
        // status just when ProgramExit was thrown.
        EXPECT_EQ(status, c.passes ? -1 : 1) << c.bytes_before;
        std::vector<Access> dsp_bytes = written(0x22C, 0x22C);
        if (c.passes) {
            EXPECT_EQ(dsp_bytes, (std::vector<Access>{out(0x22C, 0xA0), out(0x22C, 0xD3)}));
            EXPECT_EQ(host.stdout_bytes, "");
        } else {
            // Command bytes go out through 22Ch, so an empty list shows that dsp_init gave up
            // before sending anything.
            EXPECT_TRUE(dsp_bytes.empty());
        }
    }
    host.config.dsp_bytes_before_ready = 0;
}

TEST_F(Dsp, NoCardGivesTheConfiguredLanguagesMessageAndStatus1) {
    // Language 0 gives the English text, and both nonzero values tried here give the Italian one.
    // The last row leaves the card at 220h and looks for it at 240h, which has to end just like a
    // missing card.
    const struct {
        bool card;
        uint16_t base;
        uint16_t language;
        const char* text;
    } cases[] = {
        {false, 0x220, 0, "Unable to initialize sound card !!!\r\n\r"},
        {false, 0x220, 1, "Impossibile inizializzare la scheda sonora!\r\n\r"},
        {false, 0x220, 0xFFFF, "Impossibile inizializzare la scheda sonora!\r\n\r"},
        {true, 0x240, 0, "Unable to initialize sound card !!!\r\n\r"},  // card elsewhere
    };
    for (const auto& c : cases) {
        host.config.sound_card = c.card;
        power_on();
        // power_on replaces the whole state with the defaults, so the base and the language have
        // to be set after it.
        s.io_base = c.base;
        s.language = c.language;
        EXPECT_EQ(status_of([&] { dsp_init(s); }), 1);
        EXPECT_EQ(host.stdout_bytes, c.text);
        EXPECT_EQ(host.stderr_bytes, "");
    }
    host.config.sound_card = true;
}

TEST_F(SampleMemory, TransferProgramsTheChannelThenTheCard) {
    // The register values carry the channel in their low two bits: mask is 4 + channel, mode is
    // 54h + channel, unmask is the channel alone. Mode 55h is thus channel 1 with single transfers
    // into memory, counting upwards, with auto-initialisation.
    const struct {
        uint16_t channel;
        uint8_t mask, mode, page_port, address_port, count_port, unmask;
    } cases[] = {{1, 0x05, 0x55, 0x83, 0x02, 0x03, 0x01}, {2, 0x06, 0x56, 0x81, 0x04, 0x05, 0x02}};
    for (const auto& c : cases) {
        power_on();
        s.dma_channel = c.channel;
        configure_ports(s, s.dma_channel);
        dsp_init(s);
        allocate_sample_buffer(s);
        // Logging starts after the setup calls, so the bytes dsp_init sends are not part of the
        // expected list.
        pc::set_port_log(true);
        start_transfer(s, 1024);
        // The order matters: the channel is masked while its registers change and unmasked before
        // the card gets its start command, 98h, so the controller is ready for the first request.
        // Both the controller and the card take the length minus one, low byte first: 1024 - 1 =
        // 3FFh, sent as FFh and 03h. The address bytes are zero because the buffer starts exactly
        // on page 2.
        const std::vector<Access> expected = {
            out(0x0A, c.mask),       out(0x0C, 0x01),           out(0x0B, c.mode),
            out(c.page_port, 2),     out(c.address_port, 0x00), out(c.address_port, 0x00),
            out(c.count_port, 0xFF), out(c.count_port, 0x03),   out(0x0A, c.unmask),
            out(0x22C, 0x40),        out(0x22C, 223),           out(0x22C, 0x48),
            out(0x22C, 0xFF),        out(0x22C, 0x03),          out(0x22C, 0x98)};
        EXPECT_EQ(written(), expected) << c.channel;
    }
}

TEST_F(SampleMemory, PortsOfEveryChannelAndTheInterruptValues) {
    // Channels 4 and 9 have no row of their own in the port mapping and get the ports of channel
    // 1.
    const uint16_t ports[][4] = {{0, 0x87, 0x00, 0x01}, {1, 0x83, 0x02, 0x03},
                                 {2, 0x81, 0x04, 0x05}, {3, 0x82, 0x06, 0x07},
                                 {4, 0x83, 0x02, 0x03}, {9, 0x83, 0x02, 0x03}};
    for (const auto& p : ports) {
        // The line is set before configure_ports, which derives the vector from it: 7 + 8 = 0Fh.
        s.irq_line = 7;
        configure_ports(s, p[0]);
        EXPECT_EQ(s.dma_ports.page_port, p[1]) << p[0];
        EXPECT_EQ(s.dma_ports.address_port, p[2]) << p[0];
        EXPECT_EQ(s.dma_ports.count_port, p[3]) << p[0];
        EXPECT_EQ(s.irq_vector, 0x0F);
        EXPECT_EQ(s.irq_mask_port, 0x21);
    }
}

TEST_F(SampleMemory, BufferStartsAtTheFirstPageBoundaryOfTheBlock) {
    // A block that starts on a 64 KB boundary is used from its first byte. One byte further, at
    // 20001h, the buffer moves up to 30000h, and 17010h moves up to 20000h.
    const struct {
        uint32_t heap_start;
        uint8_t page;
    } cases[] = {{0x20000, 2}, {0x20001, 3}, {0x17010, 2}, {0x30000, 3}};
    for (const auto& c : cases) {
        host.config.heap_start = c.heap_start;
        power_on();
        allocate_sample_buffer(s);
        EXPECT_EQ(s.sample_block.linear(), c.heap_start) << std::hex << c.heap_start;
        EXPECT_EQ(s.dma_page, c.page) << std::hex << c.heap_start;
        // The page number becomes the top digit of the segment: page 3 gives 3000:0000, which is
        // linear 30000h.
        EXPECT_EQ(s.sample_buffer, (pc::FarPtr{uint16_t(c.page << 12), 0}));
        EXPECT_GE(s.sample_buffer.linear() + 1024, s.sample_block.linear());
        // The start at 20001h is the tightest case: 65535 bytes are skipped and 1024 used, 66559
        // of the 80000 allocated.
        EXPECT_LE(s.sample_buffer.linear() + 1024, s.sample_block.linear() + 80000);
    }
    host.config.heap_start = pc::MachineConfig{}.heap_start;
}

TEST_F(SampleMemory, AllocationFailureEndsWithStatus1) {
    const struct {
        uint16_t language;
        const char* text;
    } cases[] = {{0, "Memory allocation error\r\n"},
                 {0xFFFF, "Errore di allocazione della memoria\r\n"}};
    for (const auto& c : cases) {
        // This leaves a heap one byte smaller than the 80000 bytes the sample block needs.
        host.config.heap_end = host.config.heap_start + 79999;
        power_on();
        s.language = c.language;
        EXPECT_EQ(status_of([&] { allocate_sample_buffer(s); }), 1);
        EXPECT_EQ(host.stdout_bytes, c.text);
    }
    host.config.heap_end = pc::MachineConfig{}.heap_end;
}

TEST_F(InterruptLine, InstallAndRemoveChangeOnlyTheLinesBit) {
    for (uint16_t line : {3, 5, 7}) {
        // The two start masks are opposites for the lines tested: B8h has bits 3, 5 and 7 set, 47h
        // has all three clear. Both a masked and an open line are therefore covered.
        for (uint8_t start : {uint8_t(0xB8), uint8_t(0x47)}) {
            power_on();
            pc::outportb(0x21, start);
            s.irq_line = line;
            configure_ports(s, 1);
            uint8_t bit = uint8_t(1u << line);
            pc::FarPtr before = pc::get_vector(uint8_t(line + 8));

            pc::set_port_log(true);
            install_interrupt_handler(s);
            EXPECT_EQ(logged(0x21, 0x21),
                      (std::vector<Access>{in(0x21, start), out(0x21, start | bit),
                                           in(0x21, start | bit), out(0x21, start & ~bit)}));
            EXPECT_EQ(s.saved_vector, before);
            // This comparison relies on register_handler returning an equal pointer when it gets
            // the same function and context again.
            EXPECT_EQ(pc::get_vector(uint8_t(line + 8)),
                      pc::register_handler(sound_interrupt_handler, &s));
            EXPECT_TRUE(pc::interrupts_enabled());

            // Switching the log on again starts it empty, so the accesses of the installation do
            // not show up in the next comparison.
            pc::set_port_log(true);
            remove_interrupt_handler(s);
            EXPECT_EQ(logged(0x21, 0x21),
                      (std::vector<Access>{in(0x21, start & ~bit), out(0x21, start | bit)}));
            EXPECT_EQ(pc::get_vector(uint8_t(line + 8)), before);
            EXPECT_TRUE(pc::interrupts_enabled());
        }
    }
}

TEST_F(InterruptLine, HandlerReadsTheCardTwiceThenEndsTheInterruptTwice) {
    configure_ports(s, 1);
    install_interrupt_handler(s);
    pc::set_port_log(true);
    // The handler is called through its vector without raising the line, so the log holds just its
    // own accesses. The end of interrupt goes to the second controller at A0h before the first at
    // 20h.
    pc::call_vector(uint8_t(s.irq_vector));
    EXPECT_EQ(logged(), (std::vector<Access>{in(0x22E, 0x7F), in(0x22F, 0xFF), out(0xA0, 0x20),
                                             out(0x20, 0x20)}));
}

// ---------------------------------------------------------------------------------------
// Mixer

struct Printed {
    int column = 0, row = 0;  // from 1
    uint8_t attribute = 0;
    std::string text;
};

// Console text that went through the video BIOS: runs of characters at consecutive cells.
std::vector<Printed> printed() {
    // Function 02h of interrupt 10h sets the cursor and 09h writes a character without moving it.
    // The position therefore comes from the last 02h, and a character joins the current run when
    // it lands one cell to the right of the previous one on the same row.
    uint32_t n = 0;
    const pc::BiosLogEntry* e = pc::bios_log(&n);
    std::vector<Printed> out;
    int cx = 0, cy = 0, next_x = -1, next_y = -1;
    for (uint32_t i = 0; i < n; ++i) {
        if (e[i].interrupt != 0x10)
            continue;
        if (e[i].in.ah() == 0x02) {
            cx = e[i].in.dl();
            cy = e[i].in.dh();
        } else if (e[i].in.ah() == 0x09) {
            // The BIOS counts cells from 0 and Printed from 1, hence the + 1. A run keeps the
            // attribute of its first character.
            if (out.empty() || cx != next_x || cy != next_y)
                out.push_back(Printed{cx + 1, cy + 1, e[i].in.bl(), ""});
            out.back().text.push_back(char(e[i].in.al()));
            next_x = cx + 1;
            next_y = cy;
        }
    }
    return out;
}

// (register, value) of every mixer write, with the pause between index and data checked.
std::vector<std::pair<int, int>> mixer_writes() {
    uint32_t n = 0;
    const pc::PortLogEntry* e = pc::port_log(&n);
    std::vector<std::pair<int, int>> v;
    // The bound is written as i + 1 < n because n is unsigned: n - 1 would wrap round on an empty
    // log.
    for (uint32_t i = 0; i + 1 < n; ++i) {
        if (e[i].direction == 'O' && e[i].port == 0x224 && e[i + 1].port == 0x225) {
            EXPECT_GE(e[i + 1].time_ns - e[i].time_ns, 1000000);
            v.push_back({e[i].value, e[i + 1].value});
        }
    }
    return v;
}

// This leaves an index and data pair in the port log that mixer_writes would count too, and
// without the pause it checks for. Restart the log between a call to this and a call to
// mixer_writes.
uint8_t card_mixer_register(uint8_t reg) {
    pc::outportb(0x224, reg);
    return pc::inportb(0x225);
}

struct MixerFixture : AcquisitionTest {
    void SetUp() override {
        // The base setup comes first because its power_on resets the machine and the state, which
        // would undo the settings below.
        AcquisitionTest::SetUp();
        // The analyzer's screen grid: 80 x 50 cells, text through the BIOS.
        pc::mem_write8(pc::kBdaRowsMinusOne, 49);
        pc::con_textmode(pc::kTextModeC4350);
        // printed() sees text through the BIOS log alone, so without this there would be nothing
        // for it to find.
        pc::con_set_bios_output(true);
        s.input_source = kInputLine;
        s.line_level = 170;
        s.cd_level = 170;
        s.mic_level = 7;
        pc::set_port_log(true);
        pc::set_bios_log(true);
    }
};
using MixerSteps = MixerFixture;
using MixerSources = MixerFixture;

TEST_F(MixerSources, EachSelectionSilencesTheOthersAndShowsItsReadout) {
    // The expected order is the input select, then zero for the two other inputs, then the kept
    // level of the chosen one. The readout shows the upper four bits of a line or CD level, 170 >>
    // 4 = 10, but the microphone level as it is.
    const struct {
        uint8_t source;
        std::vector<std::pair<int, int>> writes;
        const char* readout;
    } cases[] = {
        {kInputMic, {{0x0C, 0x41}, {0x28, 0}, {0x2E, 0}, {0x0A, 7}}, "MIC  ,7   "},
        {kInputCd, {{0x0C, 0x43}, {0x2E, 0}, {0x0A, 0}, {0x28, 170}}, "CD   ,10   "},
        {kInputLine, {{0x0C, 0x47}, {0x28, 0}, {0x0A, 0}, {0x2E, 170}}, "LINE ,10   "},
    };
    for (const auto& c : cases) {
        pc::set_port_log(true);
        pc::set_bios_log(true);
        select_input_source(s, c.source);
        EXPECT_EQ(mixer_writes(), c.writes);
        EXPECT_EQ(s.input_source, c.source);
        std::vector<Printed> p = printed();
        // This is an assertion that stops the test, because the checks below read p[0].
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].column, 49);
        EXPECT_EQ(p[0].row, 29);
        EXPECT_EQ(p[0].attribute & 0x0F, 10);
        EXPECT_EQ(p[0].text, c.readout);
    }
}

TEST_F(MixerSources, KeptLevelsComeBackOnTheCardWhenSelectedAgain) {
    select_input_source(s, kInputMic);
    EXPECT_EQ(card_mixer_register(0x28), 0);
    EXPECT_EQ(card_mixer_register(0x2E), 0);
    // Silencing an input changes the card's register but not the level kept in the state, which is
    // what a later selection writes back.
    EXPECT_EQ(s.cd_level, 170);
    EXPECT_EQ(s.line_level, 170);
    select_input_source(s, kInputCd);
    EXPECT_EQ(card_mixer_register(0x28), 170);
    EXPECT_EQ(card_mixer_register(0x0A), 0);
    EXPECT_EQ(card_mixer_register(0x0C), 0x43);
}

TEST_F(MixerSteps, LineLevelStepsBy17UpToItsLimits) {
    // Before any selection the level keys act on the line input.
    for (int i = 1; i <= 5; ++i) {
        pc::set_port_log(true);
        pc::set_bios_log(true);
        step_input_level(s, kLevelUp);
        // 170 is AAh and 17 is 11h, so a step moves both halves of the register together: BBh, CCh
        // and so on up to FFh after five steps.
        EXPECT_EQ(s.line_level, 170 + 17 * i);
        std::vector<Printed> p = printed();
        ASSERT_EQ(p.size(), 1u);
        // The level is printed over the old one in the readout, which starts at column 49: "LINE
        // ," takes six cells, so the number begins at 55. The trailing spaces wipe a leftover
        // digit when 10 becomes 9.
        EXPECT_EQ(p[0].column, 55);
        EXPECT_EQ(p[0].row, 29);
        EXPECT_EQ(p[0].text, std::to_string((170 + 17 * i) >> 4) + "   ");
        EXPECT_EQ(mixer_writes(), (std::vector<std::pair<int, int>>{{0x2E, 170 + 17 * i}}));
    }
    pc::set_port_log(true);
    pc::set_bios_log(true);
    step_input_level(s, kLevelUp);  // at 255: nothing printed or written
    EXPECT_EQ(s.line_level, 255);
    EXPECT_TRUE(printed().empty());
    EXPECT_TRUE(mixer_writes().empty());

    s.line_level = 170;
    // Ten steps of 17 take 170 exactly to 0.
    for (int i = 0; i < 10; ++i)
        step_input_level(s, kLevelDown);
    EXPECT_EQ(s.line_level, 0);
    EXPECT_EQ(card_mixer_register(0x2E), 0);
    // The log still holds the earlier steps, and since each starts again at column 55 they stay
    // separate runs; the last one is the step to 0.
    EXPECT_EQ(printed().back().text, "0   ");
    pc::set_port_log(true);
    pc::set_bios_log(true);
    step_input_level(s, kLevelDown);
    EXPECT_TRUE(printed().empty());
    EXPECT_TRUE(mixer_writes().empty());
}

TEST_F(MixerSteps, MicAndCdLimits) {
    // The microphone moves by 1 between 0 and 7, the CD by 17 between 0 and 255. At a limit no
    // register is written and no text appears, which a null text stands for.
    const struct {
        uint8_t source;
        uint8_t start;
        int direction;
        uint8_t after;
        std::vector<std::pair<int, int>> writes;
        const char* text;
    } cases[] = {
        {kInputMic, 7, kLevelUp, 7, {}, nullptr},
        {kInputMic, 7, kLevelDown, 6, {{0x0A, 6}}, "6   "},
        {kInputMic, 0, kLevelDown, 0, {}, nullptr},
        {kInputMic, 0, kLevelUp, 1, {{0x0A, 1}}, "1   "},
        {kInputCd, 255, kLevelUp, 255, {}, nullptr},
        {kInputCd, 0, kLevelDown, 0, {}, nullptr},
        {kInputCd, 0, kLevelUp, 17, {{0x28, 17}}, "1   "},
    };
    for (const auto& c : cases) {
        // The source is set directly rather than through select_input_source, so the selection's
        // own mixer writes stay out of the log.
        s.input_source = c.source;
        (c.source == kInputMic ? s.mic_level : s.cd_level) = c.start;
        pc::set_port_log(true);
        pc::set_bios_log(true);
        step_input_level(s, c.direction);
        EXPECT_EQ(c.source == kInputMic ? s.mic_level : s.cd_level, c.after);
        EXPECT_EQ(mixer_writes(), c.writes);
        std::vector<Printed> p = printed();
        if (c.text == nullptr) {
            EXPECT_TRUE(p.empty());
        } else {
            ASSERT_EQ(p.size(), 1u);
            EXPECT_EQ(p[0].text, c.text);
        }
    }
}

}  // namespace
