// The adapter's fast paths against the literal computation, over many random plane
// contents and register settings: the plane write of a CPU byte, the planes as attributes
// in the picture, and the scan lines the picture reports as written.

#include <cstring>
#include <random>

#include "pc/vga.h"
#include "tests/display/screen_fixture.h"

namespace {

using pc::vga::Adapter;

constexpr uint32_t kPlaneWindow = 0xA0000;

uint8_t rotate_right(uint8_t v, int n) {
    n &= 7;
    return uint8_t((v >> n) | (v << ((8 - n) & 7)));
}

// The write of one CPU byte as the register descriptions give it, plane by plane.
void literal_write(const uint8_t latch[4], const uint8_t gc[16], uint8_t map_mask, uint8_t value,
                   uint8_t planes[4]) {
    const int mode = gc[5] & 3;
    const int function = (gc[3] >> 3) & 3;
    const uint8_t rotated = rotate_right(value, gc[3] & 7);
    for (int p = 0; p < 4; ++p) {
        if (!((map_mask >> p) & 1))
            continue;
        uint8_t data = 0, mask = gc[8];
        const uint8_t set_reset = ((gc[0] >> p) & 1) ? 0xFF : 0x00;
        if (mode == 1) {
            planes[p] = latch[p];
            continue;
        }
        if (mode == 0)
            data = ((gc[1] >> p) & 1) ? set_reset : rotated;
        else if (mode == 2)
            data = ((value >> p) & 1) ? 0xFF : 0x00;
        if (mode == 3) {
            data = set_reset;
            mask = uint8_t(gc[8] & rotated);
        } else if (function == 1) {
            data &= latch[p];
        } else if (function == 2) {
            data |= latch[p];
        } else if (function == 3) {
            data ^= latch[p];
        }
        planes[p] = uint8_t((data & mask) | (latch[p] & ~mask));
    }
}

void out_gc(uint8_t index, uint8_t value) {
    pc::outportb(0x3CE, index);
    pc::outportb(0x3CF, value);
}

struct VgaFastPaths : ScreenTest {
    std::mt19937 random{20261223};
    uint8_t byte() { return uint8_t(random()); }
    void SetUp() override {
        ScreenTest::SetUp();
        pc::Regs r;
        r.ax = 0x0012;
        pc::int86(0x10, r);
    }
    void fill_planes_randomly() {
        Adapter& a = pc::vga::adapter();
        for (auto& p : a.planes)
            for (uint8_t& b : p)
                b = byte();
    }
};

TEST_F(VgaFastPaths, PlaneWritesEqualTheLiteralComputation) {
    fill_planes_randomly();
    Adapter& a = pc::vga::adapter();
    // Half the settings plain (write mode 0, no set/reset, rotation or logic, full bit mask)
    // as the bars use them, with every map mask; the other half anything.
    for (int round = 0; round < 20000; ++round) {
        uint8_t gc[16] = {};
        const bool plain = round % 2 == 0;
        gc[0] = byte() & 0x0F;
        gc[1] = plain ? 0 : byte() & 0x0F;
        gc[3] = plain ? 0 : byte() & 0x1F;
        gc[5] = plain ? 0 : byte() & 0x03;
        gc[8] = plain ? 0xFF : byte();
        const uint8_t map_mask = byte() & 0x0F;
        for (uint8_t i : {0, 1, 3, 5, 8})
            out_gc(i, gc[i]);
        pc::outportb(0x3C4, 0x02);
        pc::outportb(0x3C5, map_mask);
        const uint32_t off = random() % 38400;
        (void)pc::mem_read8(kPlaneWindow + off);  // loads the latches
        uint8_t latch[4], expected[4];
        for (int p = 0; p < 4; ++p)
            latch[p] = expected[p] = a.planes[p][off];
        const uint8_t value = byte();
        literal_write(latch, gc, map_mask, value, expected);
        pc::mem_write8(kPlaneWindow + off, value);
        for (int p = 0; p < 4; ++p)
            ASSERT_EQ(a.planes[p][off], expected[p])
                << "round " << round << " plane " << p << " mode " << (gc[5] & 3) << " mask "
                << int(map_mask);
    }
}

// The BIOS's own pixel output leaves every plane enabled for writing, as a mode set does:
// a direct write after either reaches all four planes.
TEST_F(VgaFastPaths, BiosOutputAndModeSetsEnableEveryPlaneAgain) {
    Adapter& a = pc::vga::adapter();
    for (int via_bios = 0; via_bios < 2; ++via_bios) {
        for (uint8_t i : {0, 1, 3, 5})
            out_gc(i, 0);
        out_gc(8, 0xFF);
        pc::outportb(0x3C4, 0x02);
        pc::outportb(0x3C5, 0x01);
        pc::Regs r;
        r.ax = via_bios ? 0x0C05 : 0x0012;
        r.cx = 3;
        r.dx = 2;
        pc::int86(0x10, r);
        const uint8_t value = via_bios ? 0xA5 : 0x5A;
        pc::mem_write8(kPlaneWindow + 1000, value);
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(a.planes[p][1000], value)
                << "plane " << p << (via_bios ? " after a pixel" : " after a mode set");
    }
}

TEST_F(VgaFastPaths, PictureAttributesEqualThePlaneBits) {
    Adapter& a = pc::vga::adapter();
    for (int round = 0; round < 6; ++round) {
        fill_planes_randomly();
        for (int i = 0; i < 16; ++i)
            a.attr[i] = byte() & 0x3F;
        a.attr[pc::vga::kAttrColourPlaneEnable] = round == 0 ? 0x0F : byte() & 0x0F;
        a.attr[pc::vga::kAttrModeControl] = uint8_t(0x01 | (byte() & 0x80));
        a.attr[pc::vga::kAttrColourSelect] = byte() & 0x0F;
        for (auto& entry : a.dac)
            for (uint8_t& c : entry)
                c = byte() & 0x3F;
        const uint16_t start = round < 2 ? 0 : uint16_t(random());
        a.crtc[pc::vga::kCrtcStartHigh] = uint8_t(start >> 8);
        a.crtc[pc::vga::kCrtcStartLow] = uint8_t(start);
        pc::VgaColours colours;
        pc::vga_colours(&colours);
        Picture pic = render();
        uint8_t line[pc::kVgaLineWidth];
        for (int y = 0; y < 480; ++y) {
            ASSERT_TRUE(pc::vga_scan_line(y, true, line));
            for (int x = 0; x < 640; ++x) {
                const uint16_t off = uint16_t(start + y * 80 + (x >> 3));
                int attribute = 0;
                for (int p = 0; p < 4; ++p)
                    attribute |= ((a.planes[p][off] >> (7 - (x & 7))) & 1) << p;
                ASSERT_EQ(line[x], attribute) << x << "," << y << " round " << round;
                const uint8_t pal = a.attr[attribute & a.attr[pc::vga::kAttrColourPlaneEnable]];
                const int dac =
                    (a.attr[pc::vga::kAttrModeControl] & 0x80)
                        ? (pal & 0x0F) | ((a.attr[pc::vga::kAttrColourSelect] & 0x0F) << 4)
                        : (pal & 0x3F) | ((a.attr[pc::vga::kAttrColourSelect] & 0x0C) << 4);
                ASSERT_EQ(pic.at(x + pc::vga::kBorder, y + pc::vga::kBorder),
                          rgb6(a.dac[dac][0], a.dac[dac][1], a.dac[dac][2]))
                    << x << "," << y << " round " << round;
            }
        }
    }
}

// After any mix of writes, every scan line whose picture differs from the last one taken
// is among the changed lines; writes that change nothing visible mark nothing.
TEST_F(VgaFastPaths, ChangedLinesCoverEveryLineThatChanged) {
    uint8_t changed[pc::kVgaMaxLines];
    pc::vga_take_changed_lines(changed);
    EXPECT_FALSE(pc::vga_take_changed_lines(changed)) << "taken once, the record is empty";
    for (uint8_t c : changed)
        ASSERT_EQ(c, 0);
    pc::outportb(0x3C4, 0x02);
    pc::outportb(0x3C5, 0x01);  // the map mask steers writes, it shows nothing
    EXPECT_FALSE(pc::vga_take_changed_lines(changed));
    EXPECT_EQ(std::count(changed, changed + 480, 1), 0);
    pc::mem_write8(kPlaneWindow + 80 * 300 + 5, 0xFF);
    EXPECT_FALSE(pc::vga_take_changed_lines(changed));
    EXPECT_EQ(std::count(changed, changed + 480, 1), 1);
    EXPECT_EQ(changed[300], 1);
    // The same byte again (a bar redrawn at its height) changes nothing, not even the count
    // a still picture is told by; another value, or a write that keeps the plane's byte
    // through the bit mask, is judged by what lands in the plane.
    const uint64_t count = pc::vga_change_count();
    const uint64_t writes = pc::vga_write_count();
    pc::mem_write8(kPlaneWindow + 80 * 300 + 5, 0xFF);
    EXPECT_FALSE(pc::vga_take_changed_lines(changed));
    EXPECT_EQ(std::count(changed, changed + 480, 1), 0);
    EXPECT_EQ(pc::vga_change_count(), count);
    EXPECT_EQ(pc::vga_write_count(), writes + 1) << "a write all the same";
    pc::mem_write8(kPlaneWindow + 80 * 301 + 5, 0x7E);
    EXPECT_FALSE(pc::vga_take_changed_lines(changed));
    EXPECT_EQ(changed[301], 1);
    EXPECT_GT(pc::vga_change_count(), count);
    pc::outportb(0x3CE, 0x08);
    pc::outportb(0x3CF, 0x00);  // bit mask: no bit of the CPU byte reaches the planes
    pc::outportb(0x3CE, 0x03);
    pc::outportb(0x3CF, 0x18);  // xor with the latches, so the byte no longer goes as it is
    (void)pc::mem_read8(kPlaneWindow + 80 * 302 + 5);
    pc::mem_write8(kPlaneWindow + 80 * 302 + 5, 0xFF);
    EXPECT_FALSE(pc::vga_take_changed_lines(changed));
    EXPECT_EQ(changed[302], 0);
    pc::outportb(0x3CE, 0x08);
    pc::outportb(0x3CF, 0xFF);
    pc::outportb(0x3CE, 0x03);
    pc::outportb(0x3CF, 0x00);

    for (int round = 0; round < 100; ++round) {
        Picture before = render();
        pc::vga_take_changed_lines(changed);
        const int writes = 1 + int(random() % 40);
        for (int i = 0; i < writes; ++i) {
            pc::outportb(0x3C4, 0x02);
            pc::outportb(0x3C5, byte() & 0x0F);
            pc::mem_write8(kPlaneWindow + random() % 38400, byte());
        }
        if (round % 25 == 24) {  // a palette change: everything
            pc::Regs r;
            r.ax = 0x1010;
            r.bx = 1;
            r.dx = uint16_t(byte()) << 8;
            pc::int86(0x10, r);
        }
        const bool all = pc::vga_take_changed_lines(changed);
        Picture after = render();
        for (int y = 0; y < after.height; ++y) {
            bool differs = false;
            for (int x = 0; x < after.width && !differs; ++x)
                differs = after.at(x, y) != before.at(x, y);
            const int line = y - pc::vga::kBorder;
            const bool flagged = all || (line >= 0 && line < 480 && changed[line]);
            ASSERT_TRUE(!differs || flagged) << "line " << line << " round " << round;
        }
    }
}

TEST_F(VgaFastPaths, TextWritesMarkTheScanLinesOfTheirRow) {
    pc::Regs r;
    r.ax = 0x0003;
    pc::int86(0x10, r);
    uint8_t changed[pc::kVgaMaxLines];
    pc::vga_take_changed_lines(changed);
    pc::mem_write8(0xB8000 + (3 * 80 + 7) * 2, 'A');  // row 3 of 16-line cells
    EXPECT_FALSE(pc::vga_take_changed_lines(changed));
    for (int y = 0; y < 400; ++y)
        EXPECT_EQ(changed[y], y >= 48 && y < 64 ? 1 : 0) << y;
    pc::mem_write8(0xB8000 + 25 * 80 * 2 + 1, 0x1F);  // beyond the shown page
    pc::mem_write8(0xB0000, 'x');                     // the other adapter's memory
    EXPECT_FALSE(pc::vga_take_changed_lines(changed));
    EXPECT_EQ(std::count(changed, changed + 480, 1), 0);
}

// Only the cursor's row and the rows with a blinking character look different in the two
// blink phases, and those are the lines flagged as blinking.
TEST_F(VgaFastPaths, BlinkingLinesAreTheCursorRowAndTheRowsThatBlink) {
    pc::Regs r;
    r.ax = 0x0003;
    pc::int86(0x10, r);
    for (int i = 0; i < 80 * 25; ++i) {
        pc::mem_write8(0xB8000 + uint32_t(i) * 2, uint8_t('!' + i % 90));
        pc::mem_write8(0xB8000 + uint32_t(i) * 2 + 1, 0x17);
    }
    pc::mem_write8(0xB8000 + (10 * 80 + 40) * 2 + 1, 0x9E);  // blinking yellow on blue
    r.ax = 0x0200;                                           // the cursor to row 3, column 7
    r.bx = 0;
    r.dx = 0x0307;
    pc::int86(0x10, r);
    uint8_t lines[pc::kVgaMaxLines] = {};
    ASSERT_TRUE(pc::vga_blinking_lines(lines));
    ASSERT_TRUE(pc::vga_blinks());
    uint8_t on[pc::kVgaLineWidth], off[pc::kVgaLineWidth];
    for (int y = 0; y < 400; ++y) {
        const bool row_blinks = (y >= 3 * 16 && y < 4 * 16) || (y >= 10 * 16 && y < 11 * 16);
        EXPECT_EQ(lines[y], row_blinks ? 1 : 0) << y;
        ASSERT_TRUE(pc::vga_scan_line(y, true, on));
        ASSERT_TRUE(pc::vga_scan_line(y, false, off));
        if (!lines[y]) {
            EXPECT_EQ(std::memcmp(on, off, sizeof on), 0) << "line " << y << " blinks";
        }
    }
    r.ax = 0x0100;  // the cursor off: only the blinking character's row is left
    r.cx = 0x2000;
    pc::int86(0x10, r);
    std::memset(lines, 0, sizeof lines);
    ASSERT_TRUE(pc::vga_blinking_lines(lines));
    EXPECT_EQ(std::count(lines, lines + 400, 1), 16);
    EXPECT_EQ(lines[10 * 16], 1);
    pc::mem_write8(0xB8000 + (10 * 80 + 40) * 2 + 1, 0x1E);
    EXPECT_FALSE(pc::vga_blinks());
    std::memset(lines, 0, sizeof lines);
    EXPECT_FALSE(pc::vga_blinking_lines(lines));
    EXPECT_EQ(std::count(lines, lines + 400, 1), 0);
}

}  // namespace
