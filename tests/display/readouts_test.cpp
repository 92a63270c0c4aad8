// Rate readouts, frequency labels, bins on screen and the frequency cursor.
#include "analyzer/display/readouts.h"

#include "analyzer/display/video.h"
#include "tests/display/screen_fixture.h"

namespace {

using Readouts = ScreenTest;

// The five labels of text row 32 as plane 3 (colour 10) shows them, trailing blanks cut.
std::vector<std::string> labels() {
    // Reads 14 cells per label, so the first read covers columns 1 to 14 and stops just before the
    // next label at 15.
    std::vector<std::string> out;
    for (int column : {1, 15, 31, 47, 63}) {
        std::string t = cells_text(3, column, 32, 14);
        // For an all-blank cell run find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // whole string is erased.
        t.erase(t.find_last_not_of(' ') + 1);
        out.push_back(t);
    }
    return out;
}

// Cells of text row 32 that hold anything at all, in any plane, from column first to last.
bool row32_blank(int first, int last) {
    // cells_text gives '?' for stray pixels that form no glyph, so these count as not blank too.
    for (int c = first; c <= last; ++c) {
        for (int p = 0; p < 4; ++p) {
            if (cells_text(p, c, 32, 1) != " ")
                return false;
        }
    }
    return true;
}

TEST_F(Readouts, LabelTablesForTheLowestAndHighestRateInAllBarModes) {
    struct Case {
        int32_t time_constant;
        int16_t bar_mode;
        std::vector<std::string> labels;
    };
    // Label i is i times the label step shifted right by the bar mode. Constant 234 gives 1000000
    // / (256 - 234) = 45454 Hz and a step of 5681; in mode 3 that is 710, and the last label is 4
    // * 710 = 2840, shown as 2.8kHz.
    const Case cases[] = {
        {131, 0, {"0Hz", "1000Hz", "2.0kHz", "3.0kHz", "4.0kHz"}},
        {131, 1, {"0Hz", "500Hz", "1000Hz", "1.5kHz", "2.0kHz"}},
        {131, 2, {"0Hz", "250Hz", "500Hz", "750Hz", "1000Hz"}},
        {131, 3, {"0Hz", "125Hz", "250Hz", "375Hz", "500Hz"}},
        {234, 0, {"0Hz", "5.7kHz", "11.4kHz", "17.0kHz", "22.7kHz"}},
        {234, 1, {"0Hz", "2.8kHz", "5.7kHz", "8.5kHz", "11.4kHz"}},
        {234, 2, {"0Hz", "1.4kHz", "2.8kHz", "4.3kHz", "5.7kHz"}},
        {234, 3, {"0Hz", "710Hz", "1.4kHz", "2.1kHz", "2.8kHz"}},
    };
    for (const Case& c : cases) {
        init_state(s, c.time_constant);
        build_analyzer_screen(s);
        show_rate_readouts(s, c.bar_mode);
        EXPECT_EQ(labels(), c.labels) << c.time_constant << " mode " << c.bar_mode;
        EXPECT_EQ(s.scroll_offset, 0);
    }
    // These look at the state the last case left, constant 234 in mode 3. The bin width is a whole
    // number: 45454 / 1024 is about 44.4 and is held as 44.
    EXPECT_EQ(s.sample_rate, 45454);
    EXPECT_EQ(s.label_step, 5681);
    EXPECT_EQ(s.bin_width, 44.0);
    EXPECT_EQ(s.frequency_label_table[3][4], 4 * (5681 >> 3));
}

TEST_F(Readouts, ExactlyThousandHertzStaysInHertzAndOneMoreTurnsToKilohertz) {
    build_analyzer_screen(s);
    // Writing the table directly puts both sides of the limit into one draw, whatever the rate.
    s.frequency_label_table[0][1] = 1000;
    s.frequency_label_table[0][2] = 1001;
    show_frequency_labels(s, 0, 0);
    std::vector<std::string> shown = labels();
    EXPECT_EQ(shown[1], "1000Hz");
    EXPECT_EQ(shown[2], "1.0kHz");
}

TEST_F(Readouts, AShorterLabelLeavesNothingOfTheLongerOne) {
    init_state(s, 234);
    build_analyzer_screen(s);
    s.bar_mode = 3;
    show_frequency_labels(s, 448, 3);
    // The offset is counted in whole bin widths: 448 * 44 = 19712, shown as 19.7kHz.
    EXPECT_EQ(labels()[0], "19.7kHz");
    show_frequency_labels(s, 0, 0);
    EXPECT_EQ(labels()[0], "0Hz");
    // "0Hz" fills columns 1 to 3; the tail of the seven-character label before it must be gone
    // from all planes.
    EXPECT_TRUE(row32_blank(4, 14));
}

TEST_F(Readouts, BinsOnScreenOf64ReplaceAPrevious128) {
    build_analyzer_screen(s);
    // Mode 2 puts 128 on screen first, so the 64 of mode 3 has a third digit to wipe.
    for (int16_t m : {2, 3}) {
        s.bar_mode = m;
        s.cursor_bin = 1;
        change_bar_mode(s, m);
    }
    EXPECT_EQ(cells_text(3, 24, 25, 4), "64  ");
    // Colour 10 is made of planes 1 and 3, so a leftover digit could survive in either.
    EXPECT_EQ(cells_text(1, 24, 25, 3), "64 ");
}

// Columns of plane 2's marker rows that are set, row by row.
std::vector<int> marker_columns(int row) {
    std::vector<int> out;
    for (int x = 0; x < 640; ++x) {
        if (plane_bit(2, x, row))
            out.push_back(x);
    }
    return out;
}

TEST_F(Readouts, BarModeChangePutsTheMarkerUnderBinOne) {
    build_analyzer_screen(s);
    s.bar_mode = 1;
    s.cursor_bin = 1;
    std::vector<uint8_t> before = planes_copy();
    change_bar_mode(s, 1);
    // Bars are two pixels wide in mode 1, so bin 1 covers columns 2 and 3.
    EXPECT_EQ(marker_columns(254), std::vector<int>{3});
    EXPECT_EQ(marker_columns(255), std::vector<int>{3});
    // The cursor readout is rounded: 30303 / 1024 is 29.6 and reads 30.
    EXPECT_EQ(cells_text(3, 21, 27, 8), "   30 Hz");
    EXPECT_EQ(cells_text(3, 24, 25, 3), "256");
    // Plane 2 changes only in the marker rows.
    for (uint32_t at : changed_bytes(before, planes_copy())) {
        // The readout texts change other planes, so only offsets in plane 2 are checked; the
        // remainder divided by 80 bytes a row gives the pixel row.
        if (at / pc::vga::kPlaneBytes == 2) {
            int y = int(at % pc::vga::kPlaneBytes) / 80;
            EXPECT_TRUE(y == 254 || y == 255) << y;
        }
    }
}

TEST_F(Readouts, MovingTheMarkerByEightPixelsLeavesExactlyOne) {
    build_analyzer_screen(s);
    s.bar_mode = 3;
    s.cursor_bin = 1;
    change_bar_mode(s, 3);
    EXPECT_EQ(marker_columns(254), std::vector<int>{11});
    std::vector<uint8_t> before = planes_copy();
    // Bin 2 covers columns 16 to 23. The old mark at 11 lies in the byte just left of the new one
    // and has to be cleared with the draw.
    draw_cursor_marker(s, cursor_column(s, 2));
    EXPECT_EQ(marker_columns(254), std::vector<int>{19});
    EXPECT_EQ(marker_columns(255), std::vector<int>{19});
    for (uint32_t at : changed_bytes(before, planes_copy()))
        EXPECT_EQ(at / pc::vga::kPlaneBytes, 2u) << "the marker writes plane 2 only";
    // Over a glyph pixel of a colour-10 label the marker shows attribute 14.
    draw_cursor_marker(s, 1);  // inside the "0" of "0Hz"
    EXPECT_EQ(attribute_at(1, 254), 14);
}

TEST_F(Readouts, MarkerBytesWrapIntoTheNeighbouringRows) {
    build_analyzer_screen(s);
    // The argument is a mask with one bit per plane, so 0x04 selects plane 2.
    select_write_plane(0x04);
    for (int at : {253 * 80 + 79, 254 * 80 + 79, 256 * 80})
        write_plane_byte(s.frame_base, uint16_t(at), 0xFF);
    // Column 3 is in byte 0 of its row, so the byte to its left is the last of the row above.
    // Column 636 is in byte 79, whose right neighbour starts the next row.
    draw_cursor_marker(s, 3);
    EXPECT_EQ(plane(2)[253 * 80 + 79], 0) << "byte before row 254's first";
    EXPECT_EQ(plane(2)[254 * 80 + 79], 0) << "byte before row 255's first";
    draw_cursor_marker(s, 636);
    EXPECT_EQ(plane(2)[256 * 80], 0) << "byte after row 255's last";
    EXPECT_EQ(marker_columns(254), (std::vector<int>{3, 636}));
}

TEST_F(Readouts, AtEightKilohertzResolutionIsSevenAndBinOneReadsEight) {
    init_state(s, 131);
    build_analyzer_screen(s);
    EXPECT_EQ(cells_text(3, 21, 23, 8), "8000 Hz ");
    // 8000 / 1024 is 7.8: the resolution is cut to 7 while the cursor readout below is rounded to
    // 8.
    EXPECT_EQ(cells_text(3, 51, 23, 5), "7 Hz ");
    EXPECT_EQ(cells_text(3, 21, 27, 9), "    8 Hz ");
    init_state(s, 234);
    build_analyzer_screen(s);
    show_cursor_frequency(s, 511);
    // 511 * 45454 / 1024 rounds to 22683, so this readout does not use the whole bin width of 44,
    // which would give 22484.
    EXPECT_EQ(cells_text(3, 21, 27, 9), "22683 Hz ");
}

}  // namespace
