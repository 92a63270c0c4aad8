// Spectrum bars and the oscilloscope trace in plane 0, over the grid of planes 1 and 3.
#include <algorithm>
#include <set>
#include <utility>

#include "analyzer/display/bars.h"
#include "analyzer/display/trace.h"
#include "analyzer/display/video.h"
#include "tests/display/screen_fixture.h"

namespace {

// Every test starts from the finished static screen: the base SetUp has to run first, because it
// resets the host and the state that build_analyzer_screen draws from.
struct Moving : ScreenTest {
    void SetUp() override {
        ScreenTest::SetUp();
        build_analyzer_screen(s);
    }
    // Draws every slot that fits into 512 pixels: 512 one-pixel bars in mode 0, 64 eight-pixel
    // bars in mode 3. The mode is stored before bar_view_of takes its view of the state, and
    // height gets the slot number.
    void bar_pass(int16_t mode, int32_t (*height)(int slot)) {
        s.bar_mode = mode;
        for (int p = 0; p < (512 >> mode); ++p)
            draw_bar(bar_view_of(s), int16_t(p), height(p));
    }
};

// Rows of plane 0 set in pixel column x of the spectrum area.
std::vector<int> lit_rows(int x) {
    std::vector<int> rows;
    for (int y = 256; y <= 479; ++y) {
        if (plane_bit(0, x, y))
            rows.push_back(y);
    }
    return rows;
}

// A bar stands on row 479, so its rows run without a gap from its top down to there. The order is
// ascending, as in lit_rows, so the two vectors compare directly.
std::vector<int> rows_from(int first) {
    std::vector<int> rows;
    for (int y = first; y <= 479; ++y)
        rows.push_back(y);
    return rows;
}

TEST_F(Moving, BarHeightsClipAt223AndHeightZeroLightsTheBottomRow) {
    // Pairs of height and expected top row. The top is 479 - height, so 100 gives 379; from 223 up
    // it stays at 256, the first row of the spectrum area.
    const std::pair<int32_t, int> cases[] = {{0, 479},   {1, 478},   {100, 379},
                                             {223, 256}, {224, 256}, {365, 256}};
    for (int16_t mode = 0; mode < 4; ++mode) {
        for (auto [height, top] : cases) {
            s.bar_mode = mode;
            draw_bar(bar_view_of(s), 8, height);
            int w = 1 << mode;
            // Slot 8 is column 8 in mode 0 and columns 64 to 71 in mode 3, so no mode draws over
            // the columns of another.
            for (int x = 8 * w; x < 9 * w; ++x)
                EXPECT_EQ(lit_rows(x), rows_from(top)) << "mode " << mode << " height " << height;
        }
    }
}

TEST_F(Moving, BinZeroIsBlankAtOffsetZeroAndShownOtherwise) {
    for (int16_t mode = 0; mode < 4; ++mode) {
        s.scroll_offset = 0;
        bar_pass(mode, [](int) { return int32_t(100); });
        int w = 1 << mode;
        // Slot 0 was given height 100 like the rest, yet all its columns must stay dark at offset
        // 0. Column w, the first of slot 1, shows the full bar.
        for (int x = 0; x < w; ++x)
            EXPECT_TRUE(lit_rows(x).empty()) << "mode " << mode << " column " << x;
        EXPECT_EQ(lit_rows(w), rows_from(379)) << "mode " << mode;
        if (mode == 0)
            continue;  // the offset is always 0 in bar mode 0
        // With the screen scrolled, slot 0 no longer stands for bin zero and gets its bar.
        s.scroll_offset = 5;
        bar_pass(mode, [](int) { return int32_t(100); });
        EXPECT_EQ(lit_rows(0), rows_from(379)) << "mode " << mode;
    }
}

TEST_F(Moving, SwappedHeightsInFourPixelBarsLeaveNothingOfTheOldTallBar) {
    // Slots 10 and 11 cover columns 40 to 43 and 44 to 47, the two halves of the same plane byte.
    // Drawing one must keep the other's half, while a bar that shrinks must clear its own rows
    // above the new top.
    s.bar_mode = 2;
    draw_bar(bar_view_of(s), 10, 10);
    draw_bar(bar_view_of(s), 11, 200);
    draw_bar(bar_view_of(s), 10, 200);
    draw_bar(bar_view_of(s), 11, 10);
    for (int x = 40; x < 44; ++x)
        EXPECT_EQ(lit_rows(x), rows_from(279)) << x;
    for (int x = 44; x < 48; ++x)
        EXPECT_EQ(lit_rows(x), rows_from(469)) << x;
}

TEST_F(Moving, OnePassInOnePixelBarsLeavesNothingOfTheWideBars) {
    bar_pass(3, [](int) { return int32_t(223); });
    // Height 0 still lights row 479. Column 0 is bin zero and stays blank, and columns from 512 on
    // belong to no slot.
    bar_pass(0, [](int) { return int32_t(0); });
    for (int x = 0; x < 640; ++x)
        EXPECT_EQ(lit_rows(x), x == 0 || x >= 512 ? std::vector<int>{} : std::vector<int>{479})
            << x;
}

TEST_F(Moving, BarsAndTraceChangePlaneZeroOnlyAndGridPointsComeBack) {
    // Taken before anything moves, so that later differences come from bars and trace alone.
    std::vector<uint8_t> grid = planes_copy();
    // A colour-10 point (32, 256) and a colour-2 point (8, 258) of the spectrum grid, a
    // colour-2 point (32, 50) and a colour-10 point (16, 50) of the oscilloscope grid.
    ASSERT_EQ(attribute_at(32, 256), 10);
    ASSERT_EQ(attribute_at(8, 258), 2);
    ASSERT_EQ(attribute_at(32, 50), 2);
    ASSERT_EQ(attribute_at(16, 50), 10);

    bar_pass(0, [](int) { return int32_t(223); });
    // A flat trace on row 50 runs through both oscilloscope points, as full-height bars cover both
    // spectrum points. Plane 0 adds 1 to an attribute: 10 becomes 11, and 2 becomes 3.
    std::fill_n(s.trace.current, 514, int16_t(50));
    draw_trace(s.frame_base, s.trace);
    EXPECT_EQ(attribute_at(32, 256), 11);
    EXPECT_EQ(attribute_at(8, 258), 3);
    EXPECT_EQ(attribute_at(32, 50), 3);
    EXPECT_EQ(attribute_at(16, 50), 11);
    // Offsets run plane after plane, so those below kPlaneBytes lie in plane 0.
    for (uint32_t at : changed_bytes(grid, planes_copy()))
        ASSERT_LT(at, pc::vga::kPlaneBytes) << "plane " << at / pc::vga::kPlaneBytes;

    // Lower bars and a trace moved to row 80 uncover the four points. Their old attributes return
    // without a redraw of the grid, because planes 1 and 3 were never touched.
    bar_pass(0, [](int) { return int32_t(0); });
    std::fill_n(s.trace.current, 514, int16_t(80));
    draw_trace(s.frame_base, s.trace);
    EXPECT_EQ(attribute_at(32, 256), 10);
    EXPECT_EQ(attribute_at(8, 258), 2);
    EXPECT_EQ(attribute_at(32, 50), 2);
    EXPECT_EQ(attribute_at(16, 50), 10);
}

using Pixels = std::set<std::pair<int, int>>;  // (column, row)

Pixels plane0_pixels() {
    Pixels out;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            if (plane_bit(0, x, y))
                out.insert({x, y});
        }
    }
    return out;
}

TEST_F(Moving, SegmentPixelsAndTheirErase) {
    struct Case {
        const char* what;
        int16_t a, b;
        Pixels pixels;  // columns relative to x
    };
    // A steep segment changes column halfway: 16 and 143 have their middle at 79, so rows 16 to 79
    // sit in x - 2, rows 80 to 142 in x - 1, and row 143 alone in x.
    Pixels long_down;
    for (int y = 16; y <= 143; ++y)
        long_down.insert({y < 80 ? -2 : y < 143 ? -1 : 0, y});
    const Case cases[] = {
        {"equal rows", 80, 80, {{-2, 80}, {-1, 80}, {0, 80}}},
        {"difference 2", 80, 82, {{-2, 80}, {-1, 81}, {0, 82}}},
        {"difference 3 down", 80, 83, {{-2, 80}, {-2, 81}, {-1, 82}, {0, 83}}},
        {"difference 3 up", 83, 80, {{0, 80}, {0, 81}, {-1, 82}, {-2, 83}}},
        {"16 to 143", 16, 143, long_down},
    };
    const int x = 100;
    // Clears what is in plane 0 so that plane0_pixels sees the segment and nothing else.
    std::fill_n(pc::vga::adapter().planes[0], pc::vga::kPlaneBytes, uint8_t(0));
    for (const Case& c : cases) {
        draw_trace_segment(s.frame_base, x, c.a, c.b);
        Pixels expected;
        for (auto [dx, y] : c.pixels)
            expected.insert({x + dx, y});
        EXPECT_EQ(plane0_pixels(), expected) << c.what;
        // Erasing takes the same end rows as drawing and must leave the plane empty, which is also
        // where the next case starts.
        erase_trace_segment(s.frame_base, x, c.a, c.b);
        EXPECT_TRUE(plane0_pixels().empty()) << c.what;
    }
}

TEST_F(Moving, TracePassesReplaceTheOldTraceAndStayInsidePlaneZeroAndColumnsUpTo514) {
    std::vector<uint8_t> grid = planes_copy();
    // Rows stay within 16 to 143 through the remainder by 128. With seed 7, entry 10 is 16 + (70 +
    // 100 % 97) % 128 = 89.
    auto fill = [&](int seed) {
        for (int i = 0; i < 2048; ++i)
            s.trace.current[i] = int16_t(16 + (i * seed + (i * i) % 97) % 128);
    };
    fill(7);
    draw_trace(s.frame_base, s.trace);
    Pixels first = plane0_pixels();
    draw_trace(s.frame_base, s.trace);  // the same trace once more
    EXPECT_EQ(plane0_pixels(), first);

    fill(13);
    draw_trace(s.frame_base, s.trace);
    Pixels second = plane0_pixels();
    // Exactly the new trace: what drawing it alone on a clear plane gives.
    std::fill_n(pc::vga::adapter().planes[0], pc::vga::kPlaneBytes, uint8_t(0));
    // Segment k joins samples k - 1 and k and ends in column 2k, so 256 segments reach from column
    // 0 to column 512.
    for (int k = 1; k <= 256; ++k)
        draw_trace_segment(s.frame_base, int16_t(2 * k), s.trace.current[k - 1],
                           s.trace.current[k]);
    EXPECT_EQ(second, plane0_pixels());
    for (auto [x, y] : second)
        ASSERT_LE(x, 514);
    for (int i = 0; i <= 513; ++i)
        ASSERT_EQ(s.trace.previous[i], s.trace.current[i]);
    for (uint32_t at : changed_bytes(grid, planes_copy()))
        ASSERT_LT(at, pc::vga::kPlaneBytes);
}

}  // namespace
