// The text-mode toolkit on the emulated screen: frames, dividers, shadows, the two text
// modes, fills, whole-screen copies, and the monochrome segment.
#include <gtest/gtest.h>

#include "host/scripted/scripted_host.h"
#include "pc/pc.h"
#include "setup/screen_toolkit.h"

namespace {

// Fixture for the colour-mode tests. SetUp resets the scripted machine before each test, and the
// helpers reach video memory directly, so a check does not depend on the toolkit's own reading.
// Columns and rows count from 1, as in the toolkit calls.
struct Toolkit : ::testing::Test {
    ScriptedHost host;
    void SetUp() override { scripted_reset(host); }
    uint32_t base() const { return pc::mem_read8(pc::kBdaVideoMode) == 7 ? 0xB0000 : 0xB8000; }
    // A row is 160 bytes and a cell is one word, with the character in the low byte and the
    // attribute in the high byte. For example, column 2 of row 7 lies at 6 * 160 + 2 = 962 bytes
    // from the base.
    uint16_t cell(int column, int row) const {
        return pc::mem_read16(base() + uint32_t((row - 1) * 160 + (column - 1) * 2));
    }
    void set_cell(int column, int row, uint16_t word) {
        pc::mem_write16(base() + uint32_t((row - 1) * 160 + (column - 1) * 2), word);
    }
    void fill_screen(uint16_t word) {
        for (int r = 1; r <= 25; ++r)
            for (int c = 1; c <= 80; ++c)
                set_cell(c, r, word);
    }
};

TEST_F(Toolkit, SingleWindowFrameAndShadow) {
    fill_screen(0x1F41);  // 'A' white on blue
    // The arguments are left, top, right, bottom, divider row and attribute. Divider 0 draws none,
    // and the attribute already sits in the high byte, so 0x1E00 with the corner DAh gives 0x1EDA.
    draw_single_window(2, 7, 78, 9, 0, 0x1E00);
    EXPECT_EQ(cell(2, 7), 0x1EDA);
    EXPECT_EQ(cell(78, 7), 0x1EBF);
    EXPECT_EQ(cell(2, 9), 0x1EC0);
    EXPECT_EQ(cell(78, 9), 0x1ED9);
    EXPECT_EQ(cell(2, 8), 0x1EB3);
    EXPECT_EQ(cell(78, 8), 0x1EB3);
    for (int c = 3; c <= 77; ++c) {
        EXPECT_EQ(cell(c, 7), 0x1EC4) << c;
        EXPECT_EQ(cell(c, 9), 0x1EC4) << c;
        EXPECT_EQ(cell(c, 8), 0x1F41) << "inside untouched at " << c;
    }
    // Shadow: row 10 from column 4 to 80, columns 79 and 80 of rows 8 to 10.
    for (int c = 1; c <= 80; ++c)
        EXPECT_EQ(cell(c, 10), c >= 4 ? 0x0741 : 0x1F41) << c;
    // The right strip starts one row below the top edge, so row 7 keeps its old attribute beside
    // the frame.
    for (int r = 7; r <= 10; ++r) {
        for (int c : {79, 80})
            EXPECT_EQ(cell(c, r), r >= 8 ? 0x0741 : 0x1F41) << c << "," << r;
    }
    EXPECT_EQ(cell(1, 8), 0x1F41);
    EXPECT_EQ(cell(3, 11), 0x1F41);
}

TEST_F(Toolkit, DoubleFrameWithDividerAndDegenerateBoxes) {
    fill_screen(0x0720);
    draw_double_frame(10, 5, 20, 9, 7, 0x2F00);
    EXPECT_EQ(cell(10, 5), 0x2FC9);
    EXPECT_EQ(cell(15, 5), 0x2FCD);
    EXPECT_EQ(cell(20, 5), 0x2FBB);
    EXPECT_EQ(cell(10, 6), 0x2FBA);
    // The divider on row 7 joins the sides with tee characters, CCh and B9h, in place of the plain
    // vertical BAh.
    EXPECT_EQ(cell(10, 7), 0x2FCC);
    EXPECT_EQ(cell(15, 7), 0x2FCD);
    EXPECT_EQ(cell(20, 7), 0x2FB9);
    EXPECT_EQ(cell(10, 9), 0x2FC8);
    EXPECT_EQ(cell(20, 9), 0x2FBC);
    EXPECT_EQ(cell(15, 8), 0x0720);

    // Bottom one row below top: no vertical lines; a divider on the top or bottom line is
    // not drawn (the lines stay horizontal).
    fill_screen(0x0720);
    // The same box is drawn with the divider on its top line and then on its bottom line. A
    // divider drawn there would turn the checked corners into tees.
    draw_single_frame(30, 12, 40, 13, 12, 0x1E00);
    draw_single_frame(30, 12, 40, 13, 13, 0x1E00);
    EXPECT_EQ(cell(30, 12), 0x1EDA);
    EXPECT_EQ(cell(30, 13), 0x1EC0);
    EXPECT_EQ(cell(35, 12), 0x1EC4);
    EXPECT_EQ(cell(35, 13), 0x1EC4);
    EXPECT_EQ(cell(40, 13), 0x1ED9);
}

TEST_F(Toolkit, ShadowKeepsCharactersWhateverTheAttribute) {
    // Column 12 of row 6 is the corner where both strips end, and column 13 is the first cell
    // outside. Only the attribute becomes 07h: 0x1F41 turns into 0x0741.
    set_cell(12, 6, 0x1F41);
    set_cell(13, 6, 0x7020);
    cast_shadow(1, 1, 10, 5);  // bottom strip row 6 columns 3 to 12, right strip 11-12
    EXPECT_EQ(cell(12, 6), 0x0741);
    EXPECT_EQ(cell(13, 6), 0x7020);
    set_cell(11, 3, 0x7020);
    cast_shadow(1, 1, 10, 5);
    EXPECT_EQ(cell(11, 3), 0x0720);
}

TEST_F(Toolkit, ShadowBeyondTheScreenIsSkipped) {
    fill_screen(0x1F41);
    const uint16_t after_screen = pc::mem_read16(0xB8000 + 4000);
    // Byte 4000 is the first one after 80 * 25 cells of 2 bytes. Flipping bits there gives a value
    // that differs from what the machine had left.
    pc::mem_write16(0xB8000 + 4000, uint16_t(after_screen ^ 0x5555));
    const uint16_t marker = pc::mem_read16(0xB8000 + 4000);
    draw_single_window(2, 23, 78, 25, 0, 0x1E00);  // shadow row would be row 26
    draw_single_window(70, 2, 80, 4, 0, 0x1E00);   // shadow columns 81, 82
    // The part of the shadow that still fits is drawn: columns 79 and 80 beside the first box,
    // down to row 25.
    EXPECT_EQ(cell(80, 24), 0x0741);
    EXPECT_EQ(cell(80, 25), 0x0741);
    EXPECT_EQ(cell(1, 3), 0x1F41) << "off-screen shadow cells do not wrap to the next row";
    EXPECT_EQ(cell(2, 3), 0x1F41);
    EXPECT_EQ(pc::mem_read16(0xB8000 + 4000), marker) << "nothing written after the screen";
}

TEST_F(Toolkit, WriteTextModes) {
    fill_screen(0x7020);
    // A background nibble of F selects keep-background mode: the high nibble comes from the cell
    // and only the foreground from the argument. Over 0x7020, 0xFC00 gives attribute 7Ch.
    write_text(5, 3, "Hi", 0xFC00);
    EXPECT_EQ(cell(5, 3), 0x7C48);
    EXPECT_EQ(cell(6, 3), 0x7C69);
    EXPECT_EQ(cell(7, 3), 0x7020);
    set_cell(5, 4, 0x9E20);  // blink bit and background stay in keep-background mode
    write_text(5, 4, "x", 0xFC00);
    EXPECT_EQ(cell(5, 4), 0x9C78);
    write_text(5, 3, "Hi", 0x7C00);
    EXPECT_EQ(cell(5, 3), 0x7C48);
    set_cell(5, 5, 0x1F20);
    write_text(5, 5, "Hi", 0x7C00);
    EXPECT_EQ(cell(5, 5), 0x7C48) << "plain mode sets the attribute whatever was there";
    // Past column 80 the text goes on at the start of the next row.
    write_text(79, 6, "abc", 0x0E00);
    EXPECT_EQ(cell(79, 6), 0x0E61);
    EXPECT_EQ(cell(80, 6), 0x0E62);
    EXPECT_EQ(cell(1, 7), 0x0E63);
    // Empty text: nothing.
    write_text(1, 1, "", 0x0E00);
    EXPECT_EQ(cell(1, 1), 0x7020);
}

TEST_F(Toolkit, FillBounds) {
    fill_screen(0x0720);
    fill_rect(3, 2, 5, 3, 0x1000);
    int filled = 0;
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c)
            filled += cell(c, r) == 0x1000;
    EXPECT_EQ(filled, 6);
    EXPECT_EQ(cell(3, 2), 0x1000);
    EXPECT_EQ(cell(5, 3), 0x1000);
    // A right edge left of the left edge, or a bottom above the top, is an empty rectangle and
    // must write nothing.
    fill_rect(6, 2, 5, 3, 0x2000);
    fill_rect(3, 4, 5, 3, 0x2000);
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c)
            ASSERT_NE(cell(c, r), 0x2000);
}

TEST_F(Toolkit, SaveAndRestoreGiveTheScreenBack) {
    // 7919 is odd, so the 2000 words stay distinct after the cut to 16 bits, and a cell restored
    // to the wrong place shows up.
    for (int i = 0; i < 2000; ++i)
        pc::mem_write16(0xB8000 + uint32_t(i) * 2, uint16_t(i * 7919));
    ScreenImage image;
    save_screen(image);
    draw_double_window(1, 1, 80, 25, 12, 0x4F00);
    fill_rect(1, 1, 80, 25, 0x1000);
    restore_screen(image);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(pc::mem_read16(0xB8000 + uint32_t(i) * 2), uint16_t(i * 7919)) << i;
}

TEST(ToolkitMonochrome, Mode7WritesAtB000) {
    ScriptedHost host;
    // The boot mode must be set before the reset, which is why this test does not use the Toolkit
    // fixture.
    host.config.boot_video_mode = 7;
    scripted_reset(host);
    EXPECT_FALSE(is_colour_display());
    // This mark in colour memory must survive all the monochrome drawing that follows.
    pc::mem_write16(0xB8000, 0x1111);
    write_text(1, 1, "M", 0x0700);
    draw_single_window(2, 2, 10, 4, 0, 0x0700);
    fill_rect(3, 3, 9, 3, 0x0720);
    EXPECT_EQ(pc::mem_read16(0xB0000), 0x074D);
    EXPECT_EQ(pc::mem_read16(0xB0000 + 160 + 2), 0x07DA);
    EXPECT_EQ(pc::mem_read16(0xB8000), 0x1111);
    ScreenImage image;
    save_screen(image);
    EXPECT_EQ(image.bytes[0], 0x4D);
    // Each call asks the BIOS afresh: after a switch to mode 3 the same call goes to B800h.
    pc::Regs r;
    // AH = 0 is the BIOS call that sets the video mode, and AL holds mode 3.
    r.ax = 0x0003;
    pc::int86(0x10, r);
    EXPECT_TRUE(is_colour_display());
    write_text(1, 1, "C", 0x0700);
    EXPECT_EQ(pc::mem_read16(0xB8000), 0x0743);
    EXPECT_EQ(pc::mem_read16(0xB0000), 0x074D);
}

}  // namespace
