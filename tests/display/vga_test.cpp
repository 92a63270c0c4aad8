// The VGA adapter and its video BIOS at plane, register and BIOS level, and the picture.
#include <unistd.h>
#include <cstdio>

#include "analyzer/display/video.h"
#include "host/common/picture_png.h"
#include "pc/vga.h"
#include "tests/display/screen_fixture.h"

namespace {

using pc::Regs;

// Drives an emulated VGA adapter by three routes, port writes, memory pokes and INT 10h calls, and
// compares the outcome with raw plane bytes, read-back attributes and rendered pictures. The
// fixture puts the adapter in mode 12h before a test body runs; tests about text switch modes
// themselves. Port indexes, masks and latches persist between calls, so the order of statements
// within a test matters. The helper here returns the registers as the interrupt left them, which
// is how the tests read BIOS results.
Regs bios(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    pc::int86(0x10, r);
    return r;
}

// AH=0Ch with the colour in AL. Bit 7 of the colour is not part of the attribute: it asks the BIOS
// to exclusive-or the pixel with what is there.
void put_pixel(int x, int y, uint8_t colour) {
    bios(uint16_t(0x0C00 | colour), 0, uint16_t(x), uint16_t(y));
}

struct Vga : ScreenTest {
    void SetUp() override {
        ScreenTest::SetUp();
        bios(0x0012);
    }
    // Picture coordinates of screen pixel (x, y).
    static uint32_t shown(const Picture& p, int x, int y) {
        // The rendered picture includes the border, so p.at(0, 0) is a border pixel while shown(p,
        // 0, 0) is the first screen pixel.
        return p.at(x + pc::vga::kBorder, y + pc::vga::kBorder);
    }
};

TEST_F(Vga, WritesReachTheMapMaskPlanesAndReadsTheSelectedPlane) {
    const pc::FarPtr at{0xA000, 0x0123};
    // Sequencer index 2 is the map mask. The value 05h is 0101b, so the poke reaches planes 0 and
    // 2 only.
    pc::outportb(0x3C4, 0x02);
    pc::outportb(0x3C5, 0x05);
    pc::pokeb(at, 0xA5);
    const uint8_t expected[4] = {0xA5, 0x00, 0xA5, 0x00};
    for (int p = 0; p < 4; ++p) {
        // Graphics controller index 4 selects the one plane that CPU reads return; the direct look
        // at plane(p) then checks the same byte without the ports.
        pc::outportb(0x3CE, 0x04);
        pc::outportb(0x3CF, uint8_t(p));
        EXPECT_EQ(pc::peekb(at), expected[p]) << "plane " << p;
        EXPECT_EQ(plane(p)[0x123], expected[p]);
    }
    // A later write with one plane enabled leaves the others alone.
    select_write_plane(0x02);
    pc::pokeb(at, 0x3C);
    EXPECT_EQ(plane(0)[0x123], 0xA5);
    EXPECT_EQ(plane(1)[0x123], 0x3C);
    // The loop above left plane 3 selected for reading, and that holds 00h, so A5h proves the
    // helper moved the read selection too.
    EXPECT_EQ(pc::peekb(at), 0xA5) << "select_write_plane reads plane 0";
}

TEST_F(Vga, BitMaskKeepsTheLatchedBitsOfAByte) {
    const pc::FarPtr at{0xA000, 0x0040};
    pc::pokeb(at, 0xF0);  // all planes
    (void)pc::peekb(at);  // load the latches
    // Index 8 is the bit mask: 1 bits come from the CPU byte, 0 bits from the latches. With mask
    // 0Fh, latched F0h and written 05h combine to F5h, so the read has to come before the write.
    pc::outportb(0x3CE, 0x08);
    pc::outportb(0x3CF, 0x0F);
    pc::pokeb(at, 0x05);
    EXPECT_EQ(plane(3)[0x40], 0xF5);
}

TEST_F(Vga, ModeSetClearsPlanesAndRestoresPaletteAndDac) {
    put_pixel(10, 10, 15);
    // AX=1010h sets DAC entry BX from DH, CH and CL: entry 3 becomes red 3, green 1, blue 2, away
    // from its default of 0, 42, 42.
    bios(0x1010, 3, 0x0102, 0x0300);
    bios(0x1000, 0x3F05);  // palette register 5 := 3Fh
    bios(0x0092);          // bit 7: memory kept
    EXPECT_EQ(attribute_at(10, 10), 15);
    bios(0x0012);
    EXPECT_EQ(attribute_at(10, 10), 0);
    EXPECT_EQ(bios(0x1007, 0x0005).bh(), 0x05);
    Regs dac = bios(0x1015, 3);
    EXPECT_EQ(dac.dh(), 0);
    EXPECT_EQ(dac.ch(), 42);
    EXPECT_EQ(dac.cl(), 42);
    EXPECT_EQ(pc::mem_read8(pc::kBdaVideoMode), 0x12);
}

TEST_F(Vga, AttributesShowTheirDefaultColoursThroughPaletteAndDac) {
    struct Case {
        uint8_t attribute;
        uint32_t rgb;
    };
    // Attribute 6 is the odd one out: it shows as brown, with green at 21, not the 42 its bit
    // pattern suggests.
    const Case cases[] = {{0, rgb6(0, 0, 0)},     {3, rgb6(0, 42, 42)},   {10, rgb6(21, 63, 21)},
                          {11, rgb6(21, 63, 63)}, {14, rgb6(63, 63, 21)}, {6, rgb6(42, 21, 0)},
                          {15, rgb6(63, 63, 63)}};
    for (const Case& c : cases)
        put_pixel(c.attribute * 2 + 1, 5, c.attribute);
    Picture p = render();
    for (const Case& c : cases)
        EXPECT_EQ(shown(p, c.attribute * 2 + 1, 5), c.rgb) << "attribute " << int(c.attribute);
    // In mode 12h attributes 0, 1, 2 and 4 display DAC entries 0, 1, 2 and 4.
    for (uint8_t a : {0, 1, 2, 4})
        EXPECT_EQ(bios(0x1007, a).bh(), a);
}

TEST_F(Vga, DacKeepsSixBitsOfEveryComponent) {
    struct Case {
        uint8_t attribute, red, green, blue;
        uint32_t shows;
    };
    // Components are cut to their low six bits, not scaled: 240 & 63 is 48, 224 & 63 is 32, and
    // both 64 and 128 become 0.
    const Case cases[] = {
        {1, 240, 255, 0, rgb6(48, 63, 0)}, {0, 0, 64, 0, rgb6(0, 0, 0)},
        {0, 0, 63, 0, rgb6(0, 63, 0)},     {0, 0, 128, 0, rgb6(0, 0, 0)},
        {2, 0, 224, 0, rgb6(0, 32, 0)},    {4, 255, 255, 255, rgb6(63, 63, 63)},
    };
    for (const Case& c : cases) {
        // The cases keep to attributes 0, 1, 2 and 4, whose palette registers point at the DAC
        // entries of the same number.
        set_palette_entry(c.attribute, c.red, c.green, c.blue);
        put_pixel(100, 100, c.attribute);
        EXPECT_EQ(shown(render(), 100, 100), c.shows)
            << int(c.attribute) << ": " << int(c.red) << "," << int(c.green) << "," << int(c.blue);
    }
}

TEST_F(Vga, BorderShowsTheOverscanEntryAndRefreshOffBlanksEverything) {
    set_palette_entry(0, 0, 20, 0);
    put_pixel(0, 0, 15);
    Picture p = render();
    EXPECT_EQ(p.width, 640 + 2 * pc::vga::kBorder);
    EXPECT_EQ(p.height, 480 + 2 * pc::vga::kBorder);
    // Pixel (0, 0) of the screen is white, so green here can only come from the border, which
    // starts out showing entry 0.
    EXPECT_EQ(p.at(0, 0), rgb6(0, 20, 0));
    set_border_colour(4);
    EXPECT_EQ(render().at(0, 0), rgb6(42, 0, 0));

    uint64_t before = pc::vga_change_count();
    EXPECT_EQ(bios(0x1201, 0x36).al(), 0x12);
    // Turning refresh off alters no display memory, yet it must move the change count because the
    // picture differs.
    EXPECT_NE(pc::vga_change_count(), before);
    Picture off = render();
    for (uint32_t px : off.pixels)
        ASSERT_EQ(px, 0u);
    bios(0x1200, 0x36);
    // The white pixel returns without being redrawn: blanking leaves the planes alone.
    EXPECT_EQ(shown(render(), 0, 0), rgb6(63, 63, 63));
}

TEST_F(Vga, WriteDotGivesThePixelItsColourInAllFourPlanes) {
    put_pixel(17, 3, 15);
    put_pixel(18, 3, 15);
    // Going from 15 to 5 must clear planes 1 and 3, not just set bits in planes 0 and 2.
    put_pixel(17, 3, 5);
    EXPECT_EQ(attribute_at(17, 3), 5);
    EXPECT_EQ(attribute_at(18, 3), 15);
    // 83h is the exclusive-or flag plus colour 3: 15 ^ 3 = 12.
    put_pixel(18, 3, 0x83);  // exclusive or
    EXPECT_EQ(attribute_at(18, 3), 12);
    put_pixel(640, 3, 15);  // off the screen: nothing
    EXPECT_EQ(plane(0)[4 * 80], 0);
}

TEST_F(Vga, CharacterOutputReplacesTheWholeCellInAllPlanes) {
    struct Case {
        bool small_font;
        int cell_height;
    };
    for (Case c : {Case{false, 16}, Case{true, 8}}) {
        bios(0x0012);
        if (c.small_font)
            select_graphics_font();
        // Planes full of ones make missed clearing visible, both in the glyph's paper and in the
        // planes the colour leaves out.
        for (int p = 0; p < 4; ++p)
            std::fill_n(pc::vga::adapter().planes[p], 80 * 480, uint8_t(0xFF));
        bios(0x0200, 0, 0, 0x0302);  // row 3, column 2
        // Colour 10 is 1010b, so planes 1 and 3 receive the glyph and planes 0 and 2 are zeroed.
        bios(0x0941, 10, 1);         // 'A' in colour 10, once
        const uint8_t* font = c.small_font ? pc::vga::kFont8x8 : pc::vga::kFont8x16;
        for (int line = 0; line < c.cell_height; ++line) {
            int y = 3 * c.cell_height + line;
            uint8_t glyph = font['A' * c.cell_height + line];
            EXPECT_EQ(plane(0)[y * 80 + 2], 0) << line;
            EXPECT_EQ(plane(1)[y * 80 + 2], glyph) << line;
            EXPECT_EQ(plane(2)[y * 80 + 2], 0) << line;
            EXPECT_EQ(plane(3)[y * 80 + 2], glyph) << line;
            EXPECT_EQ(plane(0)[y * 80 + 1], 0xFF);
            EXPECT_EQ(plane(0)[y * 80 + 3], 0xFF);
        }
        // The scan lines just above and below the cell stay untouched: 47 and 64 for the 16-line
        // font.
        EXPECT_EQ(plane(1)[(3 * c.cell_height - 1) * 80 + 2], 0xFF);
        EXPECT_EQ(plane(1)[(4 * c.cell_height) * 80 + 2], 0xFF);
    }
}

TEST_F(Vga, ScrollUpClearsOrMovesAWindow) {
    select_graphics_font();
    bios(0x0200, 0, 0, 0x0001);
    bios(0x0958, 15, 1);                   // 'X' at row 0, column 1
    // A line count of 0 clears the whole window. CX and DX hold its top left and bottom right
    // corners, row in the high byte, and BH the fill colour.
    bios(0x0600, 0x0200, 0x0103, 0x0204);  // clear rows 1-2, columns 3-4, colour 2
    for (int y = 0; y < 32; ++y) {
        bool inside = y >= 8 && y < 24;
        EXPECT_EQ(plane(1)[y * 80 + 3], inside ? 0xFF : 0x00) << y;
        EXPECT_EQ(plane(0)[y * 80 + 4], 0x00) << y;
        EXPECT_EQ(plane(1)[y * 80 + 5], 0x00) << y;
    }
    // Blank row 1 moves over the 'X' in row 0, and the freed row is filled with colour 0.
    bios(0x0601, 0x0000, 0x0000, 0x0101);  // rows 0-1, columns 0-1 up by one
    EXPECT_EQ(plane(3)[1 * 80 + 1], 0x00) << "row 0 scrolled away";
    EXPECT_EQ(plane(3)[9 * 80 + 1], 0x00);

    // Text mode: the window's lines move up and the freed line takes the attribute.
    bios(0x0003);
    // con_gotoxy counts from 1, so the text sits in the second row and reaches row index 0 after
    // the scroll.
    pc::con_gotoxy(1, 2);
    pc::con_puts("ab");
    bios(0x0601, 0x1E00, 0x0000, 0x184F);
    EXPECT_EQ(text_screen_row(0), "ab");
    EXPECT_EQ(pc::mem_read8(0xB8000 + 24 * 160 + 1), 0x1E);
}

TEST_F(Vga, TextModesShowTheirCellsWithTheirFont) {
    struct Case {
        bool fifty_rows, mono;
        uint32_t base;
        int cell_height, rows;
        uint8_t attribute;
        uint32_t fore, back;
    };
    const Case cases[] = {
        {false, false, 0xB8000, 16, 25, 0x1E, rgb6(63, 63, 21), rgb6(0, 0, 42)},
        {true, false, 0xB8000, 8, 50, 0x1E, rgb6(63, 63, 21), rgb6(0, 0, 42)},
        {false, true, 0xB0000, 16, 25, 0x07, rgb6(42, 42, 42), rgb6(0, 0, 0)},
        {false, true, 0xB0000, 16, 25, 0x70, rgb6(0, 0, 0), rgb6(42, 42, 42)},
    };
    for (const Case& c : cases) {
        if (c.mono) {
            bios(0x0007);
        } else {
            pc::con_textmode(c.fifty_rows ? pc::kTextModeC4350 : pc::kTextModeC80);
        }
        EXPECT_EQ(pc::mem_read8(pc::kBdaRowsMinusOne), c.rows - 1);
        bios(0x0100, 0, 0x2000);                                // no cursor
        // The last cell catches a wrong row count or stride: offset 3998 with 25 rows, 7998 with
        // 50.
        uint32_t cell = c.base + ((c.rows - 1) * 80 + 79) * 2;  // the last cell
        pc::mem_write8(cell, 'G');
        pc::mem_write8(cell + 1, c.attribute);
        Picture p = render();
        // Both layouts give the same height: 25 * 16 = 50 * 8 = 400 lines.
        EXPECT_EQ(p.height, 400 + 2 * pc::vga::kBorder);
        const uint8_t* font = c.cell_height == 8 ? pc::vga::kFont8x8 : pc::vga::kFont8x16;
        int mismatches = 0;
        for (int line = 0; line < c.cell_height; ++line) {
            for (int bit = 0; bit < 8; ++bit) {
                bool on = (font['G' * c.cell_height + line] >> (7 - bit)) & 1;
                int y = (c.rows - 1) * c.cell_height + line;
                // Mismatches are counted so that a wrong cell gives one failure, not one for each
                // of its pixels.
                mismatches += Vga::shown(p, 79 * 8 + bit, y) != (on ? c.fore : c.back);
            }
        }
        EXPECT_EQ(mismatches, 0) << "rows " << c.rows << " mono " << c.mono << " attribute "
                                 << int(c.attribute);
    }
}

TEST_F(Vga, BlinkingCellsShowTheirGlyphInOneHalfOfTheCycle) {
    bios(0x0003);
    bios(0x0100, 0, 0x2000);
    pc::mem_write8(0xB8000, 0xDB);  // full block
    // Bit 7 is the blink flag, so the background is 1, not 9.
    pc::mem_write8(0xB8001, 0x9E);  // blink, yellow on blue
    EXPECT_EQ(Vga::shown(render(true), 3, 3), rgb6(63, 63, 21));
    EXPECT_EQ(Vga::shown(render(false), 3, 3), rgb6(0, 0, 42));
}

TEST_F(Vga, TextCursorFollowsTheBiosCursorWhileShown) {
    bios(0x0003);
    bios(0x0200, 0, 0, 0x0205);  // row 2, column 5
    Picture p = render(true);
    EXPECT_EQ(Vga::shown(p, 5 * 8 + 3, 2 * 16 + 14), rgb6(42, 42, 42));
    EXPECT_EQ(Vga::shown(p, 5 * 8 + 3, 2 * 16 + 2), rgb6(0, 0, 0));
    EXPECT_EQ(Vga::shown(render(false), 5 * 8 + 3, 2 * 16 + 14), rgb6(0, 0, 0));
    EXPECT_EQ(bios(0x0300).dx, 0x0205);
}

TEST_F(Vga, PlaneAndTextWritesCountAsChangesAndThePngHoldsThePicture) {
    uint64_t before = pc::vga_change_count();
    pc::pokeb(pc::FarPtr{0xA000, 0}, 0x80);
    uint64_t after_plane = pc::vga_change_count();
    EXPECT_GT(after_plane, before);
    pc::mem_write8(0xB8000, 'x');
    EXPECT_GT(pc::vga_change_count(), after_plane);

    // The far corner pixel makes the PNG comparison cover the end of the last line.
    put_pixel(639, 479, 14);
    // mkstemp rewrites the X characters in place, so the name must be a writable array. Only the
    // name is needed, hence the immediate close.
    char path[] = "/tmp/ostrevan-vga-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(save_picture_png(path));
    Picture saved;
    ASSERT_TRUE(read_png(path, &saved));
    std::remove(path);
    Picture now = render();
    EXPECT_EQ(saved.width, now.width);
    EXPECT_EQ(saved.height, now.height);
    EXPECT_EQ(saved.pixels, now.pixels);
    EXPECT_FALSE(save_picture_png("/nonexistent-folder/x.png"));
}

}  // namespace
