// The terminal face's pieces without a terminal: key decoding (lone Escape against split
// sequences), the changed-cells writer, and the code page 437 glyphs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/core/cp437.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/screen_writer.h"

namespace {

constexpr int64_t kMs = 1000000;

std::vector<uint16_t> drain(KeyDecoder& d, int64_t now) {
    std::vector<uint16_t> words;
    uint16_t w;
    while (key_decoder_next(d, now, &w))
        words.push_back(w);
    return words;
}

void feed(KeyDecoder& d, const char* bytes, int64_t now) {
    key_decoder_feed(d, reinterpret_cast<const uint8_t*>(bytes), int(std::strlen(bytes)), now);
}

TEST(KeyDecoder, SequencesOfBothCursorModesAndFunctionKeys) {
    KeyDecoder d;
    key_decoder_init(d);
    struct Case {
        const char* bytes;
        uint16_t word;
    } cases[] = {{"\033[A", 0x4800},   {"\033OB", 0x5000},   {"\033OP", 0x3B00},
                 {"\033OS", 0x3E00},   {"\033[15~", 0x3F00}, {"\033[21~", 0x4400},
                 {"\033[23~", 0x8500}, {"\033[24~", 0x8600}, {"\033Ok", 0x4E2B},
                 {"\033Om", 0x4A2D},   {"\r", 0x1C0D},       {" ", 0x3920},
                 {"a", 0x1E61},        {"A", 0x1E41},        {"z", 0x2C7A},
                 {"1", 0x0231},        {"\x1b", 0x011B}};
    for (const Case& c : cases) {
        feed(d, c.bytes, 0);
        EXPECT_EQ(drain(d, 100 * kMs), std::vector<uint16_t>{c.word}) << c.bytes + 1;
    }
}

TEST(KeyDecoder, LoneEscapeWaitsForTheDelayButASplitSequenceStaysWhole) {
    KeyDecoder d;
    key_decoder_init(d);
    feed(d, "\033", 0);
    EXPECT_TRUE(drain(d, 10 * kMs).empty());
    EXPECT_EQ(key_decoder_deadline(d), kEscapeDelayNs);
    EXPECT_EQ(drain(d, kEscapeDelayNs), std::vector<uint16_t>{0x011B});

    feed(d, "\033", 0);
    EXPECT_TRUE(drain(d, 5 * kMs).empty());
    feed(d, "[", 10 * kMs);
    EXPECT_TRUE(drain(d, 20 * kMs).empty());
    feed(d, "1", 20 * kMs);
    feed(d, "5~", 30 * kMs);
    EXPECT_EQ(drain(d, 30 * kMs), std::vector<uint16_t>{0x3F00});

    // Escape twice apart, unknown sequences dropped whole.
    feed(d, "\033", 0);
    EXPECT_EQ(drain(d, kEscapeDelayNs), (std::vector<uint16_t>{0x011B}));
    feed(d, "\033", 2 * kEscapeDelayNs);
    EXPECT_EQ(drain(d, 3 * kEscapeDelayNs), std::vector<uint16_t>{0x011B});
    feed(d, "\033[99;5Xq\033[?1;2cr", 0);
    EXPECT_EQ(drain(d, 0), (std::vector<uint16_t>{0x1071, 0x1372}));
}

// A burst of arrows cut at any byte by the reads: every arrow whole, however late the rest
// comes (the host holds the delay while bytes wait unread).
TEST(KeyDecoder, BurstSplitAtEveryByte) {
    std::string burst;
    for (int i = 0; i < 5; ++i)
        burst += "\033[A\033OB";
    for (size_t cut = 1; cut < burst.size(); ++cut) {
        KeyDecoder d;
        key_decoder_init(d);
        feed(d, burst.substr(0, cut).c_str(), 0);
        std::vector<uint16_t> words = drain(d, 0);
        feed(d, burst.substr(cut).c_str(), 5 * kEscapeDelayNs);
        std::vector<uint16_t> rest = drain(d, 5 * kEscapeDelayNs);
        words.insert(words.end(), rest.begin(), rest.end());
        EXPECT_TRUE(drain(d, 20 * kEscapeDelayNs).empty());
        std::vector<uint16_t> expected;
        for (int i = 0; i < 5; ++i) {
            expected.push_back(0x4800);
            expected.push_back(0x5000);
        }
        EXPECT_EQ(words, expected) << "cut after " << cut;
    }
}

// Alt, modifiers, keypad application mode and characters beyond ASCII: a BIOS word or
// nothing, never Escape.
TEST(KeyDecoder, OtherFormsGiveBiosWordsOrNothing) {
    struct Case {
        const char* bytes;
        std::vector<uint16_t> words;
    } cases[] = {
        {"\033x", {0x2D00}},       // Alt+x
        {"\033X", {0x2D00}},       // Alt+Shift+x
        {"\0331", {0x7800}},       // Alt+1
        {"\033=", {0x8300}},       // Alt+=
        {"\033\r", {0x1C00}},      // Alt+Enter
        {"\033\033", {0x0100}},    // Alt+Esc
        {"\033\033[A", {0x4800}},  // Alt and Up, in the form of older terminals
        {"\033\001", {}},          // Ctrl+Alt+a
        {"\033[", {0x1A00}},       // Alt+[ on its own
        {"\033[1;5A", {0x8D00}},   // Ctrl+Up
        {"\033[1;2B", {0x5000}},   // Shift+Down
        {"\033[1;3D", {0x9B00}},   // Alt+Left
        {"\033[1;5C", {0x7400}},   // Ctrl+Right
        {"\033[1;6H", {0x7700}},   // Ctrl+Shift+Home
        {"\033[5;5~", {0x8400}},   // Ctrl+PageUp
        {"\033[3;3~", {0xA300}},   // Alt+Delete
        {"\033[1;2P", {0x5400}},   // Shift+F1
        {"\033[15;5~", {0x6200}},  // Ctrl+F5
        {"\033[24;3~", {0x8C00}},  // Alt+F12
        {"\033O5P", {0x5E00}},     // Ctrl+F1, old form
        {"\033[2$", {0x5200}},     // rxvt Shift+Insert
        {"\033[11^", {0x5E00}},    // rxvt Ctrl+F1
        {"\033Oa", {}},            // rxvt Ctrl+Up: no word here
        {"\033[1;5Z", {}},
        {"\033[200~", {}},                                 // bracketed paste marker
        {"\033Ox\033Op\033On", {0x4838, 0x5230, 0x532E}},  // keypad 8, 0 and point
        {"\033OM", {0x1C0D}},
        {"\xc3\xa9", {0x0082}},  // é
        {"\xc3\x84", {0x008E}},  // Ä
        {"\xe2\x82\xac", {}},    // € has no code
        {"\xe9"
         "a",
         {0x1E61}},  // a Latin-1 byte is no key; the letter after it is
        {"\033\xc3\xa9", {0x0082}},
        {"\033[1;\r", {0x1C0D}},  // a sequence broken off by Enter
    };
    for (const Case& c : cases) {
        KeyDecoder d;
        key_decoder_init(d);
        feed(d, c.bytes, 0);
        std::vector<uint16_t> words = drain(d, 0);
        std::vector<uint16_t> late = drain(d, kEscapeDelayNs);
        words.insert(words.end(), late.begin(), late.end());
        EXPECT_EQ(words, c.words) << "bytes after ESC: " << c.bytes + 1;
        EXPECT_EQ(d.length, 0);
    }
}

TEST(KeyDecoder, PartialCharacterWaitsThenIsDropped) {
    KeyDecoder d;
    key_decoder_init(d);
    feed(d, "\xc3", 0);
    EXPECT_TRUE(drain(d, 0).empty());
    EXPECT_EQ(key_decoder_deadline(d), kEscapeDelayNs);
    feed(d, "\xa9", kMs);
    EXPECT_EQ(drain(d, kMs), std::vector<uint16_t>{0x0082});
    feed(d, "\xc3", 0);
    EXPECT_TRUE(drain(d, kEscapeDelayNs).empty());
    EXPECT_EQ(d.length, 0);
}

TEST(KeyDecoder, TerminalSequencesOverrideAndExtend) {
    KeyDecoder d;
    key_decoder_init(d);
    key_decoder_add(d, "\033[Z9", 0x3B00);
    feed(d, "\033[Z9", 0);
    EXPECT_EQ(drain(d, 0), std::vector<uint16_t>{0x3B00});
}

uint16_t g_cells[kTextCells];

void test_cursor_to(std::string& out, int row, int column) {
    char text[16];
    std::snprintf(text, sizeof text, "<%d,%d>", row, column);
    out.append(text);
}

std::string label(char kind, int n) {
    char text[8];
    std::snprintf(text, sizeof text, "{%c%d}", kind, n);
    return text;
}

ScreenWriter make_writer() {
    ScreenWriter w;
    w.caps.cursor_to = test_cursor_to;
    w.caps.clear_screen = "{clear}";
    w.caps.attributes_off = "{off}";
    w.caps.blink = "{blink}";
    w.caps.bold = "{bold}";
    w.caps.reverse = "{rev}";
    w.caps.underline = "{ul}";
    w.caps.colours = 16;
    for (int i = 0; i < 16; ++i)
        w.caps.foreground[i] = label('f', i);
    for (int i = 0; i < 8; ++i)
        w.caps.background[i] = label('b', i);
    screen_writer_resize(w, 80, 25);
    return w;
}

TEST(ScreenWriter, WritesOnlyChangedCellsWithTheirColours) {
    ScreenWriter w = make_writer();
    for (uint16_t& c : g_cells)
        c = 0x0720;
    screen_writer_update(w, g_cells, false, 0, 0);
    EXPECT_EQ(w.out.find("{clear}"), 5u);
    w.out.clear();
    screen_writer_update(w, g_cells, false, 0, 0);
    EXPECT_EQ(w.out, "") << "nothing changed, nothing written";

    g_cells[2 * 80 + 10] = 0x1E41;  // yellow on blue 'A'
    g_cells[2 * 80 + 11] = 0x9FC9;  // blinking white on blue '╔'
    g_cells[3 * 80 + 0] = 0x4F20;   // white on red blank
    screen_writer_update(w, g_cells, false, 5, 6);
    EXPECT_EQ(w.out, "<2,10>{off}{f11}{b4}A{off}{blink}{f15}{b4}╔<3,0>{off}{f15}{b1} {off}<5,6>");
}

TEST(ScreenWriter, TooSmallTerminalGetsTheMessageThenTheScreenWhenItGrows) {
    ScreenWriter w = make_writer();
    screen_writer_resize(w, 60, 20);
    screen_writer_update(w, g_cells, false, 0, 0);
    EXPECT_NE(w.out.find(too_small_message(60, 20)), std::string::npos);
    EXPECT_NE(w.out.find("60 x 20"), std::string::npos);
    w.out.clear();
    screen_writer_update(w, g_cells, false, 0, 0);
    EXPECT_EQ(w.out, "");
    screen_writer_resize(w, 100, 30);
    screen_writer_update(w, g_cells, false, 0, 0);
    EXPECT_NE(w.out.find("{clear}"), std::string::npos);
    EXPECT_GE(w.out.size(), size_t(kTextCells)) << "whole screen written again";
}

// A taller text screen (the analyzer's help page) in the middle of a larger terminal: its
// cells at their place, everything again when the place changes, and no cursor shown
// where there is none.
TEST(ScreenWriter, ATallerScreenAtItsPlace) {
    ScreenWriter w = make_writer();
    w.caps.cursor_visible = "{cnorm}";
    screen_writer_resize(w, 100, 60);
    std::vector<uint16_t> cells(80 * 50, 0x0720);
    screen_writer_place(w, 80, 50, 10, 5);
    EXPECT_TRUE(screen_fits(w));
    screen_writer_update(w, cells.data(), false, -1, -1);
    EXPECT_NE(w.out.find("<5,10>"), std::string::npos);
    EXPECT_NE(w.out.find("<54,10>"), std::string::npos) << "the last row";
    EXPECT_EQ(w.out.find("{cnorm}"), std::string::npos);
    w.out.clear();
    cells[49 * 80 + 79] = 0x0741;
    screen_writer_update(w, cells.data(), false, -1, -1);
    EXPECT_EQ(w.out, "<54,89>{off}{f7}{b0}A{off}");
    w.out.clear();
    screen_writer_place(w, 80, 50, 0, 0);
    screen_writer_update(w, cells.data(), false, 3, 4);
    EXPECT_NE(w.out.find("{clear}"), std::string::npos) << "a new place is a new screen";
    const std::string end = "{off}<3,4>{cnorm}";
    EXPECT_EQ(w.out.substr(w.out.size() - end.size()), end) << "the cursor at its place";
    screen_writer_resize(w, 80, 40);
    EXPECT_FALSE(screen_fits(w));
}

TEST(ScreenWriter, MonochromeAttributes) {
    ScreenWriter w = make_writer();
    for (uint16_t& c : g_cells)
        c = 0x0720;
    screen_writer_update(w, g_cells, true, 0, 0);
    w.out.clear();
    g_cells[0] = 0x7041;  // reverse
    g_cells[1] = 0x0142;  // underline
    g_cells[2] = 0x0043;  // invisible
    g_cells[3] = 0x1E44;  // on a background: reverse, and bright
    g_cells[4] = 0x0E45;  // the chosen item on black: bright only
    screen_writer_update(w, g_cells, true, 0, 0);
    EXPECT_EQ(w.out, "<0,0>{off}{rev}A{off}{ul}B{off} {off}{rev}{bold}D{off}{bold}E{off}<0,0>");
}

// Without UTF-8: box lines from the line-drawing set, ASCII stand-ins where the terminal
// has no such character, ISO 8859-1 letters where the terminal takes them.
TEST(ScreenWriter, LineDrawingSetWithoutUtf8) {
    ScreenWriter w = make_writer();
    w.caps.utf8 = false;
    w.caps.acs_on = "{so}";
    w.caps.acs_off = "{si}";
    set_line_drawing(w.caps, "lLqQkK");
    for (uint16_t& c : g_cells)
        c = 0x0720;
    screen_writer_update(w, g_cells, false, 0, 0);
    w.out.clear();
    const uint8_t row[] = {0xC9, 0xCD, 0xBB, 0x61, 0xB3, 0x82, 0xDA, 0xDA};
    for (int i = 0; i < 8; ++i)
        g_cells[i] = uint16_t(0x0700 | row[i]);
    g_cells[7] = 0x1EDA;  // another attribute ends the line-drawing run
    screen_writer_update(w, g_cells, false, 0, 0);
    EXPECT_EQ(w.out, "<0,0>{off}{f7}{b0}{so}LQK{si}a|?{so}L{si}{off}{f11}{b4}{so}L{si}{off}<0,0>");

    w.caps.latin1 = true;
    g_cells[5] = 0x07E1;  // ß
    g_cells[6] = 0x0782;  // é
    w.out.clear();
    screen_writer_update(w, g_cells, false, 0, 0);
    EXPECT_EQ(w.out, "<0,5>{off}{f7}{b0}\xDF\xE9{off}<0,0>");
}

TEST(Cp437, BoxLinesShadesBlocksArrowsAndLetters) {
    struct Case {
        uint8_t code;
        uint32_t cp;
    } cases[] = {{0xC9, 0x2554}, {0xCD, 0x2550}, {0xBB, 0x2557}, {0xBA, 0x2551}, {0xC8, 0x255A},
                 {0xBC, 0x255D}, {0xCC, 0x2560}, {0xB9, 0x2563}, {0xDA, 0x250C}, {0xC4, 0x2500},
                 {0xBF, 0x2510}, {0xB3, 0x2502}, {0xC0, 0x2514}, {0xD9, 0x2518}, {0xC3, 0x251C},
                 {0xB4, 0x2524}, {0xB0, 0x2591}, {0xB1, 0x2592}, {0xB2, 0x2593}, {0xDB, 0x2588},
                 {0xDC, 0x2584}, {0xDF, 0x2580}, {0x18, 0x2191}, {0x19, 0x2193}, {0x1A, 0x2192},
                 {0x1B, 0x2190}, {0x10, 0x25BA}, {0x00, 0x0020}, {0x41, 0x0041}, {0x82, 0x00E9},
                 {0xE1, 0x00DF}, {0x7F, 0x2302}};
    for (const Case& c : cases)
        EXPECT_EQ(cp437_to_unicode(c.code), c.cp) << std::hex << int(c.code);
    char out[4];
    ASSERT_EQ(utf8_encode(0x2554, out), 3);
    EXPECT_EQ(std::string(out, 3), "╔");
    ASSERT_EQ(utf8_encode(0xE9, out), 2);
    EXPECT_EQ(std::string(out, 2), "é");
}

}  // namespace
