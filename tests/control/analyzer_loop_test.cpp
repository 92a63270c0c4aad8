// The analyzer's main loop, key commands, help screen and exit sequence on the scripted
// host: commands against a prepared screen, and whole runs of the program with keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/control/commands.h"
#include "analyzer/control/startup.h"
#include "analyzer/display/layout.h"
#include "analyzer/display/readouts.h"
#include "analyzer/display/video.h"
#include "common/config_record.h"
#include "host/scripted/scripted_host.h"
#include "pc/pc.h"
#include "pc/sound_card.h"
#include "pc/vga.h"
#include "tests/support/analyzer_defaults.h"
#include "tests/support/in_temp_folder.h"
#include "tests/support/run_binary.h"

namespace {

// Key words have the form int 16h returns: scan code in the high byte, character in the low byte.
// Function and arrow keys have a zero low byte, as in 0x3C00 for F2.
constexpr uint16_t kEsc = 0x011B;

// What the program printed through the video BIOS since the log was switched on: the
// character grid as int 10h AH=02h / AH=09h left it.
struct PrintedText {
    char cell[64][80];
    // Replays the log from its start, so an object shows the text as of its construction; build a
    // new one after further commands. Cells that no logged call wrote stay blank.
    PrintedText() {
        for (auto& row : cell) {
            for (char& c : row)
                c = ' ';
        }
        uint32_t n = 0;
        const pc::BiosLogEntry* log = pc::bios_log(&n);
        int row = 0, col = 0;
        for (uint32_t i = 0; i < n; ++i) {
            if (log[i].interrupt != 0x10)
                continue;
            const pc::Regs& r = log[i].in;
            // AH=02h places the cursor at DH, DL, and AH=09h writes a character there without
            // moving on. The position therefore has to be carried from one log entry to the next.
            // One cell is stored per write, and the bounds test keeps an odd position out of the
            // grid.
            if (r.ah() == 0x02) {
                row = r.dh();
                col = r.dl();
            } else if (r.ah() == 0x09 && row < 64 && col < 80) {
                cell[row][col] = char(r.al());
            }
        }
    }
    // Text at 1-based column and row.
    std::string at(int column, int row, int length) const {
        // at(24, 25, 3) reads cell[24][23] to cell[24][25]. Nothing is checked here, so the caller
        // must keep the column, row and length inside the grid.
        return std::string(&cell[row - 1][column - 1], size_t(length));
    }
};

// Compares the whole of AX, so function and subfunction or mode must both match: 0x0003 counts
// only calls that set video mode 3.
int count_bios_calls(uint8_t interrupt, uint16_t ax) {
    uint32_t n = 0;
    const pc::BiosLogEntry* log = pc::bios_log(&n);
    int count = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (log[i].interrupt == interrupt && log[i].in.ax == ax)
            ++count;
    }
    return count;
}

// A screen as the main loop leaves it before its first frame, at 30303 Hz.
struct Commands : ::testing::Test {
    ScriptedHost host;
    // A reference to the one state the program itself uses, not a copy. It outlives a test, which
    // is why SetUp has to initialise it again.
    AnalyzerState& s = analyzer_state();

    void SetUp() override {
        scripted_reset(host);
        init_analyzer_state(s);
        pc::con_set_bios_output(true);
        enter_graphics_screen(s);
        draw_static_screen(s);
        show_rate_readouts(s, 0);
        show_cursor_frequency(s, 1);
        // The logs go on last, after the screen has been drawn, so that they hold only what a
        // command does. The tests that expect zero calls depend on this order.
        pc::set_bios_log(true);
        pc::set_port_log(true);
    }

    // Puts the three view fields in place directly, without redrawing or checking them, so a case
    // can start right at a bound.
    void view(int16_t mode, int16_t offset, int16_t cursor) {
        s.bar_mode = mode;
        s.scroll_offset = offset;
        s.cursor_bin = cursor;
    }
};

TEST_F(Commands, WordsThatAreNoCommandDoNothing) {
    // Shift-h, main keyboard plus and minus, an unknown key.
    for (uint16_t key : {0x2348, 0x0D2B, 0x0C2D, 0x1E61, 0x011B + 1}) {
        EXPECT_EQ(handle_command(s, key), kNextFrame) << std::hex << key;
    }
    uint32_t ports = 0, calls = 0;
    pc::port_log(&ports);
    pc::bios_log(&calls);
    EXPECT_EQ(ports, 0u);
    EXPECT_EQ(calls, 0u);
    EXPECT_EQ(s.line_level, 170);
    EXPECT_EQ(s.scale_mode, 1);
}

TEST_F(Commands, HelpKeyWithoutHelpPageDoesNothing) {
    // With the page marked as absent the command still returns kSelectPlaneFirst, unlike an
    // unknown key, but leaves the video BIOS alone.
    s.help_missing = 1;
    EXPECT_EQ(handle_command(s, 0x2368), kSelectPlaneFirst);
    uint32_t calls = 0;
    pc::bios_log(&calls);
    EXPECT_EQ(calls, 0u);
}

TEST_F(Commands, PaletteKeysRewriteTheEntryAlsoAtTheirBounds) {
    struct Case {
        uint16_t key;
        int16_t background, grid;
        int16_t expect_background, expect_grid;
        uint8_t attribute;
    };
    // F5 and F6 move the background level within 0 to 128, F7 and F8 the grid level, which stops
    // at 0 and 255. The last column is the palette register concerned: 0 for the background, 2 for
    // the grid.
    const Case cases[] = {
        {0x3F00, 10, 224, 9, 224, 0},    {0x3F00, 0, 224, 0, 224, 0},
        {0x4000, 127, 224, 128, 224, 0}, {0x4000, 128, 224, 128, 224, 0},
        {0x4100, 10, 0, 10, 0, 2},       {0x4200, 10, 254, 10, 255, 2},
        {0x4200, 10, 255, 10, 255, 2},
    };
    for (const Case& c : cases) {
        s.background_level = c.background;
        s.grid_level = c.grid;
        // Switching the log on again starts it afresh, so the count of two below belongs to this
        // case alone.
        pc::set_bios_log(true);
        EXPECT_EQ(handle_command(s, c.key), kNextFrame);
        EXPECT_EQ(s.background_level, c.expect_background);
        EXPECT_EQ(s.grid_level, c.expect_grid);
        uint32_t n = 0;
        const pc::BiosLogEntry* log = pc::bios_log(&n);
        // Two calls are expected even when the level is already at its bound. AX=1007h asks which
        // colour register the attribute uses, and AX=1010h then sets that register. The level goes
        // into CH, the green part, while red in DH and blue in CL stay 0.
        ASSERT_EQ(n, 2u);
        EXPECT_EQ(log[0].in.ax, 0x1007);
        EXPECT_EQ(log[0].in.bl(), c.attribute);
        EXPECT_EQ(log[1].in.ax, 0x1010);
        EXPECT_EQ(log[1].in.ch(), uint8_t(c.attribute == 0 ? c.expect_background : c.expect_grid));
        EXPECT_EQ(log[1].in.dh(), 0);
        EXPECT_EQ(log[1].in.cl(), 0);
    }
}

TEST_F(Commands, CursorAndScrollKeysKeepTheirBounds) {
    const uint16_t z = 0x2C7A, x = 0x2D78, left = 0x4B00, right = 0x4D00;
    struct Case {
        const char* what;
        int16_t mode, offset, cursor;
        uint16_t key;
        int16_t expect_offset, expect_cursor;
    };
    // The window spans 512, 256, 128 or 64 bins in modes 0 to 3, and the cursor may stand from the
    // offset to the offset plus that span, in mode 0 from 1. The offset ends where the window
    // reaches bin 512: 448 + 64 in mode 3, 256 + 256 in mode 1. Scrolling moves the cursor only
    // when it would leave the window or stands at its left edge: in mode 1, going from offset 10
    // to 9 pulls a cursor at 266 to 265, the new right end.
    const Case cases[] = {
        {"x up to 512 in mode 0", 0, 0, 511, x, 0, 512},
        {"x stops at 512", 0, 0, 512, x, 0, 512},
        {"z down to 1", 0, 0, 2, z, 0, 1},
        {"z stops at 1", 0, 0, 1, z, 0, 1},
        {"arrows do nothing in mode 0 (left)", 0, 0, 5, left, 0, 5},
        {"arrows do nothing in mode 0 (right)", 0, 0, 5, right, 0, 5},
        {"mode 3 z to the offset", 3, 10, 11, z, 10, 10},
        {"mode 3 z stops at the offset", 3, 10, 10, z, 10, 10},
        {"mode 3 x to offset + 64", 3, 10, 73, x, 10, 74},
        {"mode 3 x stops at offset + 64", 3, 10, 74, x, 10, 74},
        {"right arrow stops at 448 in mode 3", 3, 448, 450, right, 448, 450},
        {"right arrow stops at 256 in mode 1", 1, 256, 300, right, 256, 300},
        {"right arrow to 448", 3, 447, 460, right, 448, 460},
        {"left arrow stops at 0", 2, 0, 5, left, 0, 5},
        {"left carries a cursor at the right end", 1, 10, 266, left, 9, 265},
        {"left keeps a cursor inside", 1, 10, 110, left, 9, 110},
        {"right carries a cursor at slot 0", 2, 5, 5, right, 6, 6},
        {"right carries a cursor at slot 1", 2, 5, 6, right, 6, 7},
        {"right keeps a cursor at slot 2", 2, 5, 7, right, 6, 7},
    };
    for (const Case& c : cases) {
        view(c.mode, c.offset, c.cursor);
        // The return value is the same whether the key moved something or met a bound.
        EXPECT_EQ(handle_command(s, c.key), kSelectPlaneFirst) << c.what;
        EXPECT_EQ(s.scroll_offset, c.expect_offset) << c.what;
        EXPECT_EQ(s.cursor_bin, c.expect_cursor) << c.what;
        EXPECT_EQ(s.bar_mode, c.mode) << c.what;
    }
}

TEST_F(Commands, BarModeKeysResetCursorAndWindowAlsoWithoutChange) {
    view(1, 30, 50);
    EXPECT_EQ(handle_command(s, 0x3C00), kSelectPlaneFirst);  // F2 while in mode 1
    EXPECT_EQ(s.bar_mode, 1);
    EXPECT_EQ(s.scroll_offset, 0);
    EXPECT_EQ(s.cursor_bin, 1);
    EXPECT_EQ(handle_command(s, 0x3E00), kSelectPlaneFirst);  // F4
    EXPECT_EQ(s.bar_mode, 3);
    // The readout is three characters wide, so 64 carries a trailing blank; printed over 256
    // without it, the screen would show 646.
    EXPECT_EQ(PrintedText().at(24, 25, 3), "64 ");
}

TEST_F(Commands, OffsetResetBringsTheCursorIntoTheWindow) {
    // In mode 3 the window at offset 0 ends at 64, so a cursor at 150 is pulled back to 64.
    view(3, 100, 150);
    EXPECT_EQ(handle_command(s, 0x1372), kSelectPlaneFirst);
    EXPECT_EQ(s.scroll_offset, 0);
    EXPECT_EQ(s.cursor_bin, 64);  // the right end of the window at offset 0
    view(1, 0, 5);
    handle_command(s, 0x1372);
    EXPECT_EQ(s.cursor_bin, 5);  // already on screen: kept
}

TEST_F(Commands, ScaleAndSwitchKeys) {
    EXPECT_EQ(handle_command(s, 0x1265), kSelectPlaneFirst);
    EXPECT_EQ(s.scale_mode, 0);
    // Both words are checked with their trailing blank, as nine characters. The second press has
    // to bring back the first state and its text.
    EXPECT_EQ(PrintedText().at(21, 29, 9), "Expanded ");
    handle_command(s, 0x1265);
    EXPECT_EQ(s.scale_mode, 1);
    EXPECT_EQ(PrintedText().at(21, 29, 9), "Shrinked ");
    EXPECT_EQ(handle_command(s, 0x1474), kNextFrame);
    EXPECT_EQ(s.trace_on, 0);
    EXPECT_EQ(handle_command(s, 0x1579), kNextFrame);
    EXPECT_EQ(s.spectrum_on, 0);
}

TEST_F(Commands, FreezeConsumesTheNextKey) {
    // The key must be queued before the command runs, because the freeze waits inside
    // handle_command until one arrives. The cursor staying at 1 shows that x ended the freeze
    // without acting as a command.
    pc::push_key(0x2D78);  // x, typed while frozen
    EXPECT_EQ(handle_command(s, 0x2166), kNextFrame);
    EXPECT_EQ(s.cursor_bin, 1);
    EXPECT_FALSE(pc::bios_key_waiting());
}

TEST_F(Commands, HelpReturnShowsTheCurrentState) {
    view(2, 20, 30);
    s.input_source = kInputCd;
    // 187 is 11 * 16 + 11, and the readout below shows it as 11.
    s.cd_level = 187;
    s.scale_mode = 0;
    for (int i = 0; i < kHelpPageBytes; ++i)
        s.help_page[i] = uint8_t(i);
    // Outside the help page x would move the cursor and F1 would select another bar mode, so the
    // unchanged cursor 30 and mode 2 prove that both were dropped. Esc has to come last, since it
    // is what ends the wait.
    pc::push_key(0x2D78);  // swallowed
    pc::push_key(0x3B00);  // swallowed
    pc::push_key(kEsc);
    EXPECT_EQ(handle_command(s, 0x2368), kSelectPlaneFirst);
    EXPECT_EQ(s.bar_mode, 2);
    // Returning from the page starts the window at 0 again, while the cursor keeps its bin: 30
    // lies inside the 128 bins of mode 2.
    EXPECT_EQ(s.scroll_offset, 0);
    EXPECT_EQ(s.cursor_bin, 30);
    PrintedText text;
    EXPECT_EQ(text.at(24, 25, 3), "128");
    EXPECT_EQ(text.at(49, 29, 11), "CD   ,11   ");
    EXPECT_EQ(text.at(21, 29, 9), "Expanded ");
    EXPECT_EQ(pc::mem_read8(pc::kBdaVideoMode), 0x12);
}

// ---------------------------------------------------------------------------------------
// Whole runs.

struct Run : InTempFolder {
    ScriptedHost host;
    void SetUp() override {
        InTempFolder::SetUp();
        ConfigRecord r{kConfigTag, 0, 1, 0x220, 223, 0, 5};
        r.checksum = config_checksum(r);
        uint8_t bytes[kConfigFileBytes];
        encode_config_file(r, bytes);
        dir.write(kConfigFileName, std::string(reinterpret_cast<char*>(bytes), kConfigFileBytes));
        std::string page(kHelpPageBytes, '\0');
        // The page is laid out like text memory: the character at the even byte, its colour
        // attribute at the odd one.
        for (int i = 0; i < kHelpPageBytes; i += 2) {
            page[size_t(i)] = 'H';
            page[size_t(i + 1)] = 0x1E;
        }
        dir.write("hlp_eng.dat", page);
    }
    // Script times and the clock count nanoseconds, so ms(200) is 200000000.
    static int64_t ms(int64_t v) { return v * 1000000; }
};

TEST_F(Run, EscEndsWithTheTitleAndEverythingPutBack) {
    host.keys = {{ms(200), kEsc}};
    bool logging = false;
    host.on_keyboard_test = [&] {
        // Logging begins at 150 ms, when start-up is over and Esc at 200 ms is still to come, so
        // the logs hold the exit sequence without the card's bring-up. The flag makes this happen
        // once; switching the logs on again in a later frame would discard entries.
        if (!logging && pc::now_ns() >= ms(150)) {
            logging = true;
            pc::set_port_log(true);
            pc::set_bios_log(true);
        }
    };
    EXPECT_EQ(scripted_run(host, vantori_main), 0);
    EXPECT_EQ(text_screen_row(0), "Ostrevan V1.2");
    // Colour text memory begins at 0xB8000 with character and attribute in turn, so this byte is
    // the colour of the title's first letter.
    EXPECT_EQ(pc::ram()[0xB8001], 0x0A);  // in the readouts' colour 10
    EXPECT_EQ(pc::con_attribute() & 0x0F, 7);
    EXPECT_EQ(pc::get_vector(0x0D), pc::bios_default_vector(0x0D));
    EXPECT_EQ(pc::get_vector(0x23), pc::bios_default_vector(0x23));
    EXPECT_NE(pc::inportb(0x21) & 0x20, 0);  // the line stays masked
    EXPECT_EQ(pc::sb_recording_rate(), 0);

    // The card's part of the sequence: reset, then D0, DA, D0 with their pauses.
    uint32_t n = 0;
    const pc::PortLogEntry* log = pc::port_log(&n);
    std::vector<pc::PortLogEntry> card_writes;
    for (uint32_t i = 0; i < n; ++i) {
        // At base 0x220, port 0x226 is the card's reset port and 0x22C takes its commands. Reads
        // from the card are left out by the direction test.
        if (log[i].direction == 'O' && (log[i].port == 0x226 || log[i].port == 0x22C)) {
            card_writes.push_back(log[i]);
        }
    }
    ASSERT_EQ(card_writes.size(), 5u);
    EXPECT_EQ(card_writes[0].value, 1);
    EXPECT_EQ(card_writes[1].value, 0);
    EXPECT_EQ(card_writes[2].value, 0xD0);
    EXPECT_EQ(card_writes[3].value, 0xDA);
    EXPECT_EQ(card_writes[4].value, 0xD0);
    // The pauses are lower bounds, so a longer wait passes. They are measured between the write
    // times in the log.
    EXPECT_GE(card_writes[2].time_ns - card_writes[1].time_ns, ms(4));
    EXPECT_GE(card_writes[3].time_ns - card_writes[2].time_ns, ms(3));
    EXPECT_GE(card_writes[4].time_ns - card_writes[3].time_ns, ms(3));
    EXPECT_EQ(count_bios_calls(0x10, 0x0003), 1);
}

TEST_F(Run, TwoKeysOfOneFrameAreHandledInTwoFrames) {
    host.keys = {{ms(100), 0x1265}, {ms(100), 0x1474}, {ms(300), kEsc}};
    std::vector<std::pair<int, int>> seen;
    host.on_keyboard_test = [&] {
        const AnalyzerState& s = analyzer_state();
        std::pair<int, int> now{s.scale_mode, s.trace_on};
        // Only changes are recorded, so the list shows the succession of states rather than one
        // entry per frame. The middle pair {0, 1} is the proof: had one frame taken both keys, the
        // states would jump from {1, 1} to {0, 0}.
        if (seen.empty() || seen.back() != now)
            seen.push_back(now);
    };
    EXPECT_EQ(scripted_run(host, vantori_main), 0);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], (std::pair<int, int>{1, 1}));
    EXPECT_EQ(seen[1], (std::pair<int, int>{0, 1}));
    EXPECT_EQ(seen[2], (std::pair<int, int>{0, 0}));
}

// Returns the pixels of rows top to bottom, both included, and columns 0 to 515 in screen
// coordinates. The rendered picture includes a border around the 640 by 480 screen, so half of the
// surplus is added to x and y. region(16, 143) yields 128 * 516 = 66048 pixels.
std::vector<uint32_t> region(int top, int bottom) {
    static uint32_t pixels[pc::kVgaMaxWidth * pc::kVgaMaxHeight];
    int w = 0, h = 0;
    pc::vga_render(pixels, &w, &h, true);
    int border_x = (w - 640) / 2, border_y = (h - 480) / 2;
    std::vector<uint32_t> out;
    for (int y = top; y <= bottom; ++y) {
        for (int x = 0; x < 516; ++x)
            out.push_back(pixels[(y + border_y) * w + x + border_x]);
    }
    return out;
}

TEST_F(Run, SpectrumOffKeepsTheBarsWhileTheTraceMoves) {
    host.keys = {{ms(100), 0x1579}, {ms(1000), kEsc}};
    std::vector<std::vector<uint32_t>> bars, traces;
    host.on_keyboard_test = [&] {
        // The two pictures are taken at the first test after 400 ms and after 800 ms, both well
        // behind the key at 100 ms and before Esc at 1000 ms.
        int64_t next = bars.empty() ? ms(400) : ms(800);
        if (bars.size() < 2 && pc::now_ns() >= next) {
            bars.push_back(region(256, 479));
            traces.push_back(region(16, 143));
        }
    };
    EXPECT_EQ(scripted_run(host, vantori_main), 0);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0], bars[1]);
    // The moving trace shows that frames were still being drawn, so equal bars cannot come from a
    // program that had stopped.
    EXPECT_NE(traces[0], traces[1]);
}

TEST_F(Run, HelpPageSwallowsKeysAndItsEscDoesNotEndTheProgram) {
    // The three keys after h would change the cursor, the bar mode and the scale if they reached
    // the main loop. The first Esc closes the page, and only the second, at 400 ms, may end the
    // run.
    host.keys = {{ms(100), 0x2368}, {ms(150), 0x2D78}, {ms(160), 0x3E00},
                 {ms(170), 0x1265}, {ms(200), kEsc},   {ms(400), kEsc}};
    int64_t last_test = 0;
    host.on_keyboard_test = [&] { last_test = pc::now_ns(); };
    EXPECT_EQ(scripted_run(host, vantori_main), 0);
    const AnalyzerState& s = analyzer_state();
    EXPECT_EQ(s.cursor_bin, 1);
    EXPECT_EQ(s.bar_mode, 0);
    EXPECT_EQ(s.scale_mode, 1);
    EXPECT_GE(last_test, ms(390));  // frames ran again after the help page
}

}  // namespace

namespace {

TEST_F(Run, BreakEndsThroughTheExitSequenceFromEveryState) {
    struct Case {
        const char* what;
        std::vector<ScriptedKey> keys;
        int status;
    };
    // The frozen and help cases get no further key, so at 150 ms the program is waiting inside a
    // command and the break has to get through that wait. The status given with the break is what
    // the run must return.
    const Case cases[] = {
        {"running", {}, 0},
        {"frozen", {{ms(50), 0x2166}}, 143},
        {"help page", {{ms(50), 0x2368}}, 130},
    };
    for (const Case& c : cases) {
        host.keys = c.keys;
        host.breaks = {{ms(150), c.status}};
        EXPECT_EQ(scripted_run(host, vantori_main), c.status) << c.what;
        EXPECT_EQ(text_screen_row(0), "Ostrevan V1.2") << c.what;
        EXPECT_EQ(pc::get_vector(0x0D), pc::bios_default_vector(0x0D)) << c.what;
        EXPECT_EQ(pc::sb_recording_rate(), 0) << c.what;
    }
}

}  // namespace

namespace {

// A break before the main loop (here in the first pause of the mixer's start setting, when
// the sample memory is held and the line hooked) gives back what start-up took: the
// vectors, the controller's mask and the far heap as they were, and no screen of the loop.
TEST_F(Run, BreakDuringStartUpGivesBackWhatItTook) {
    // The heap size and mask are read from a freshly reset machine, before a run can touch them;
    // they are the values that both runs have to restore.
    scripted_reset(host);
    const uint32_t heap_at_power_on = pc::far_heap_free_bytes();
    const uint8_t mask_at_power_on = pc::inportb(0x21);
    for (int status : {130, 143}) {
        // Time 0 makes the break due from the outset, so it takes effect at the first chance
        // during start-up.
        host.breaks = {{0, status}};
        bool hooked = false;
        host.on_keyboard_test = [&] { hooked = true; };  // no frame may run
        EXPECT_EQ(scripted_run(host, vantori_main), status);
        EXPECT_FALSE(hooked);
        EXPECT_EQ(pc::get_vector(0x0D), pc::bios_default_vector(0x0D));
        EXPECT_EQ(pc::get_vector(0x23), pc::bios_default_vector(0x23));
        EXPECT_EQ(pc::inportb(0x21), mask_at_power_on);
        EXPECT_EQ(pc::far_heap_free_bytes(), heap_at_power_on);
        EXPECT_EQ(pc::mem_read8(pc::kBdaVideoMode), 3);
        EXPECT_EQ(text_screen_row(0), "");
        EXPECT_EQ(host.stdout_bytes + host.stderr_bytes, "");
    }
}

TEST_F(Run, CardIsBroughtUpAndRecordsUntilEsc) {
    for (int noise : {0, 50}) {
        host.config.dsp_bytes_before_ready = noise;
        host.keys = {{ms(300), kEsc}};
        int32_t rate = 0;
        uint64_t recorded = 0;
        host.on_keyboard_test = [&] {
            // Sampled during the run, because the rate is back at 0 once the program has ended;
            // the last sample before the exit is what remains.
            rate = pc::sb_recording_rate();
            recorded = pc::sb_samples_recorded();
        };
        EXPECT_EQ(scripted_run(host, vantori_main), 0) << noise;
        // Time constant 223 gives 1000000 / (256 - 223) = 30303. At that rate 2048 samples take
        // about 68 ms, well within the 300 ms before Esc.
        EXPECT_EQ(rate, 30303) << noise;
        EXPECT_GT(recorded, 2048u) << noise;
    }
}

}  // namespace
