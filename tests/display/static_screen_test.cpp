// The complete static screen at 30303 Hz: pixel for pixel against the reviewed picture, and
// checks computed from the layout rules themselves.
#include <cstdlib>
#include <string>

#include "analyzer/display/layout.h"
#include "analyzer/display/readouts.h"
#include "analyzer/display/video.h"
#include "host/core/picture_png.h"
#include "tests/display/screen_fixture.h"

namespace {

const std::string kGolden =
    std::string(OSTREVAN_SOURCE_DIR) + "/tests/display/golden/static_screen_30303.png";

using StaticScreen = ScreenTest;

TEST_F(StaticScreen, MatchesTheReviewedPicturePixelForPixel) {
    build_analyzer_screen(s);
    // With the variable set, the file is written first and the comparison then runs against this
    // very picture, so the test still covers saving and reading.
    if (std::getenv("OSTREVAN_UPDATE_GOLDEN") != nullptr) {
        ASSERT_TRUE(save_picture_png(kGolden.c_str()));
    }
    Picture golden;
    ASSERT_TRUE(read_png(kGolden, &golden)) << kGolden;
    Picture now = render();
    // The sizes must match before the loop, because Picture::at does not check its coordinates.
    ASSERT_EQ(now.width, golden.width);
    ASSERT_EQ(now.height, golden.height);
    int differing = 0, first_x = -1, first_y = -1;
    for (int y = 0; y < now.height; ++y) {
        for (int x = 0; x < now.width; ++x) {
            // The counter goes up only for a pixel that differs, so the position kept is the first
            // one in reading order while all of them are counted.
            if (now.at(x, y) != golden.at(x, y) && differing++ == 0) {
                first_x = x;
                first_y = y;
            }
        }
    }
    EXPECT_EQ(differing, 0) << "first at picture pixel " << first_x << "," << first_y;
}

TEST_F(StaticScreen, GridLinesFollowTheLayoutRules) {
    build_analyzer_screen(s);
    // Oscilloscope: solid colour-2 lines, dotted colour-10 lines halfway, ticks on row 143.
    for (int y : {16, 48, 80, 112, 144}) {
        for (int x = 0; x <= 515; ++x)
            ASSERT_EQ(attribute_at(x, y), 2) << x << "," << y;
        EXPECT_EQ(attribute_at(516, y), 0);
    }
    for (int x = 0; x <= 512; x += 32) {
        // The vertical lines are checked down to row 142 because row 143 carries the ticks and row
        // 144 is a solid line.
        for (int y = 16; y <= 142; ++y)
            ASSERT_EQ(attribute_at(x, y), 2) << x << "," << y;
    }
    for (int y : {32, 64, 96, 128}) {
        for (int x = 1; x <= 515; ++x) {
            // A vertical line wins over the dots it crosses: column 64 is 2, column 34 is a dot of
            // colour 10, and column 33 is empty.
            int want = x % 32 == 0 ? 2 : (x % 2 == 0 && x <= 510) ? 10 : 0;
            ASSERT_EQ(attribute_at(x, y), want) << x << "," << y;
        }
    }
    for (int x : {128, 256, 384})
        EXPECT_EQ(attribute_at(x, 143), 10);
    // Spectrum: colour-10 dots every 32 pixels over colour-2 dots every 8, a dotted bottom.
    for (int y = 256; y <= 479; ++y) {
        for (int x = 0; x <= 515; ++x) {
            bool even = x % 2 == 0 && y % 2 == 0;
            int want = 0;
            if ((x % 8 == 0 && x <= 504 && y % 2 == 0 && y <= 478) ||
                (y % 8 == 0 && y <= 472 && x % 2 == 0 && x <= 510))
                want = 2;
            // Tested second so that colour 10 wins where both rules hold: (32, 258) is 10, while
            // (8, 258) meets only the first rule and stays 2.
            if ((y % 32 == 0 && y <= 448 && x % 2 == 0) || (x % 32 == 0 && even && y <= 478) ||
                (y == 479 && x % 2 == 0))
                want = 10;
            ASSERT_EQ(attribute_at(x, y), want) << x << "," << y;
        }
    }
    // The settings box: dotted lines of colour 10.
    for (int x = 8; x <= 502; x += 2)
        EXPECT_EQ(attribute_at(x, 202), 10);
    EXPECT_EQ(attribute_at(9, 202), 0);
    EXPECT_EQ(attribute_at(504, 234), 10);
}

TEST_F(StaticScreen, TextsSitInTheirCellsInTheirColours) {
    build_analyzer_screen(s);
    struct Case {
        int plane, column, row;
        std::string text;
    };
    // Colour 2 sets plane 1 alone and colour 10 sets planes 1 and 3. "Sampling at" is therefore
    // blank in plane 3, and of "Press H for HELP" only the single H shows there. The numbers
    // follow from the rate: 30303 / 1024 = 29.6 appears cut as 29 and rounded as 30, and the last
    // label is 4 * 3787 = 15148, shown as 15.1kHz.
    const Case cases[] = {
        {3, 1, 1, "Ostrevan V1.2"},
        {3, 64, 10, "3"},
        {3, 66, 10, "s"},
        {3, 2, 10, "s"},
        {3, 28, 20, "SETTINGS"},
        {1, 3, 23, "Sampling at"},
        {3, 3, 23, "           "},
        {3, 21, 23, "30303 Hz "},
        {3, 51, 23, "29 Hz "},
        {3, 24, 25, "512"},
        {3, 49, 25, " 220 h - DMA 1"},
        {3, 21, 27, "   30 Hz "},
        {1, 31, 27, "Press H for HELP"},
        {3, 31, 27, "      H         "},
        {3, 21, 29, "Shrinked "},
        {1, 31, 29, "Input , volume"},
        {3, 49, 29, "LINE ,10   "},
        {3, 1, 32, "0Hz "},
        {3, 15, 32, "3.8kHz "},
        {3, 63, 32, "15.1kHz "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cells_text(c.plane, c.column, c.row, int(c.text.size())), c.text)
            << c.column << "," << c.row;
    }
    // A volume update at (55, 29) replaces exactly the number and keeps the comma.
    pc::con_gotoxy(55, 29);
    // "LINE ," takes columns 49 to 54, so the number starts at 55. The blanks after it wipe the
    // second digit of the old 10.
    pc::con_printf("%i   ", 7);
    EXPECT_EQ(cells_text(3, 49, 29, 11), "LINE ,7    ");
    // Column 0's grid line crosses "0s" in colour 2; the rest of the glyph stays colour 10.
    for (int y = 72; y < 80; ++y) {
        // Text row 10 covers pixel rows 72 to 79. Column 0 must read 2 whether or not the glyph
        // has a pixel there.
        EXPECT_EQ(attribute_at(0, y), 2) << y;
        for (int x = 1; x < 8; ++x) {
            // Bit 7 of a font byte is the leftmost pixel, as in plane memory.
            bool glyph = (pc::vga::kFont8x8['0' * 8 + (y - 72)] >> (7 - x)) & 1;
            EXPECT_EQ(attribute_at(x, y), glyph ? 10 : 0) << x << "," << y;
        }
    }
}

TEST_F(StaticScreen, DrawnWithRefreshOffAndEndsWithPlaneZeroBorderZeroAndRefreshOn) {
    // Entered before logging starts, so the log holds only the calls of draw_static_screen.
    enter_graphics_screen(s);
    pc::set_bios_log(true);
    pc::set_port_log(true);
    draw_static_screen(s);
    uint32_t count = 0;
    const pc::BiosLogEntry* log = pc::bios_log(&count);
    int refresh_off = -1, refresh_on = -1, first_dot = -1, last_dot = -1, dots = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t ax = log[i].in.ax;
        // BIOS function 12h with BL = 36h switches the video refresh: AL = 1 turns it off and AL =
        // 0 turns it on. Function 0Ch, counted below, writes one pixel.
        if (ax == 0x1201 && log[i].in.bl() == 0x36)
            refresh_off = int(i);
        if (ax == 0x1200 && log[i].in.bl() == 0x36)
            refresh_on = int(i);
        if (log[i].in.ah() == 0x0C) {
            ++dots;
            last_dot = int(i);
            if (first_dot < 0)
                first_dot = int(i);
        }
    }
    EXPECT_LT(refresh_off, first_dot);
    EXPECT_GT(refresh_on, last_dot);
    // AX = 1001h sets the border colour from BH, and it has to be the last call of the drawing.
    EXPECT_EQ(log[count - 1].in.ax, 0x1001);
    EXPECT_EQ(log[count - 1].in.bh(), 0);
    EXPECT_GT(dots, 25000);
    EXPECT_LT(dots, 33000);
    EXPECT_TRUE(pc::vga::screen_on());
    // The map mask lets writes reach plane 0 alone, and the read map register makes reads come
    // from plane 0 too, which is what the bars and the trace expect.
    EXPECT_EQ(pc::vga::adapter().seq[2], 0x01);
    EXPECT_EQ(pc::vga::adapter().gc[4], 0x00);
}

TEST_F(StaticScreen, EqualGreensHideTheColourTwoGridAndChangingTheBackgroundMovesTheBorder) {
    // The background level carries an extra 64 that does not show in the colour: the corner pixel
    // below has green 30, the same as the grid.
    s.background_level = 64 + 30;
    s.grid_level = 30;
    build_analyzer_screen(s);
    Picture p = render();
    const int b = pc::vga::kBorder;
    // Rendered coordinates include the border, hence the added b. Screen point (600, 300) lies
    // right of both grids and shows plain background.
    EXPECT_EQ(p.at(b + 0, b + 16), p.at(b + 600, b + 300)) << "colour-2 line as background";
    EXPECT_NE(p.at(b + 2, b + 32), p.at(b + 600, b + 300)) << "colour-10 line visible";
    EXPECT_EQ(p.at(0, 0), rgb6(0, 30, 0));
    // The border shows colour 0, so changing that entry alone recolours the corner without any
    // redraw.
    set_palette_entry(0, 0, 40, 0);
    EXPECT_EQ(render().at(0, 0), rgb6(0, 40, 0));
}

}  // namespace
