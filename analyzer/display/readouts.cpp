// Rate readouts, frequency labels, the bins-on-screen readout and the frequency cursor: the
// texts in colour 10 through the BIOS, the cursor tick straight into plane 2.
#include "analyzer/display/readouts.h"

#include <cstdio>
#include <cstring>

#include "analyzer/display/video.h"

namespace {

constexpr int kLabelRow = 32;
constexpr int kLabelColumns[5] = {1, 15, 31, 47, 63};
// The longest label ("22.7kHz " and the like) takes eight cells; every label is followed
// by blanks up to that width, so it replaces whatever longer label stood there before.
constexpr int kLabelCells = 8;
constexpr int kMarkerRows[2] = {254, 255};

void print_label(int index, double v) {
    char text[32];
    if (v > 1000.0)
        std::snprintf(text, sizeof text, index == 0 ? "%2.1fkHz " : "%0.1fkHz ", v / 1000.0);
    else
        std::snprintf(text, sizeof text, "%iHz ", int(v));
    for (size_t n = std::strlen(text); n < kLabelCells && n + 1 < sizeof text; ++n) {
        text[n] = ' ';
        text[n + 1] = 0;
    }
    pc::con_gotoxy(kLabelColumns[index], kLabelRow);
    pc::con_puts(text);
}

}  // namespace

void show_rate_readouts(AnalyzerState& s, int16_t bar_mode) {
    s.scroll_offset = 0;
    s.sample_rate = int32_t(256000000) / (65536 - 256 * s.time_constant);
    s.label_step = s.sample_rate >> 3;
    s.bin_width = double(s.sample_rate / 1024);
    for (int m = 0; m < 4; ++m) {
        for (int j = 1; j <= 4; ++j)
            s.frequency_label_table[m][j] = uint16_t(j * (s.label_step >> m));
    }
    show_frequency_labels(s, 0, bar_mode);
    pc::con_textcolor(10);
    pc::con_gotoxy(21, 23);
    pc::con_printf("%ld Hz ", long(s.sample_rate));
    pc::con_gotoxy(51, 23);
    pc::con_printf("%u Hz ", unsigned(s.bin_width));
}

void show_frequency_labels(AnalyzerState& s, int16_t offset, int16_t bar_mode) {
    pc::con_textcolor(10);
    print_label(0, offset * s.bin_width);
    for (int j = 1; j <= 4; ++j)
        print_label(j, s.frequency_label_table[bar_mode & 3][j] + offset * s.bin_width);
}

void show_cursor_frequency(AnalyzerState& s, uint16_t bin) {
    float frequency = float(s.sample_rate / 1024.0 * bin);
    pc::con_textcolor(10);
    pc::con_gotoxy(21, 27);
    pc::con_printf("%5.0f Hz ", double(frequency));
}

void draw_cursor_marker(AnalyzerState& s, int16_t x) {
    select_write_plane(kPlane2);
    int b = x >> 3;
    uint8_t mask = uint8_t(0x80 >> (x & 7));
    for (int row : kMarkerRows) {
        int at = row * kPlaneBytesPerRow + b;
        write_plane_byte(s.frame_base, uint16_t(at - 1), 0);
        write_plane_byte(s.frame_base, uint16_t(at + 1), 0);
        write_plane_byte(s.frame_base, uint16_t(at), mask);
    }
    select_write_plane(kPlane0);
}

void clear_cursor_row(AnalyzerState& s) {
    select_write_plane(kPlane2);
    for (int i = 0; i < 2 * kPlaneBytesPerRow; ++i)
        write_plane_byte(s.frame_base, uint16_t(kMarkerRows[0] * kPlaneBytesPerRow + i), 0);
}

void change_bar_mode(AnalyzerState& s, int16_t bar_mode) {
    s.scroll_offset = 0;
    show_frequency_labels(s, 0, bar_mode);
    clear_cursor_row(s);
    draw_cursor_marker(s, cursor_column(s, 1));
    show_cursor_frequency(s, 1);
    show_bins_on_screen(bar_mode);
}

int16_t cursor_column(const AnalyzerState& s, int16_t bin) {
    return int16_t(s.bar_mode + ((bin - s.scroll_offset) << s.bar_mode));
}

void show_bins_on_screen(int16_t bar_mode) {
    pc::con_textcolor(10);
    pc::con_gotoxy(24, 25);
    pc::con_printf("%-3i", 512 >> (bar_mode & 3));
}

// The window's bounds for cursor_bin - scroll_offset: 1 to 512 in bar mode 0, 0 to
// 512 >> mode in the wider modes (the upper end is one slot past the last bar).
void keep_cursor_in_window(AnalyzerState& s) {
    int lowest = s.bar_mode == kBarMode1px ? 1 : 0;
    int highest = 512 >> s.bar_mode;
    int rel = s.cursor_bin - s.scroll_offset;
    if (rel < lowest)
        s.cursor_bin = int16_t(s.scroll_offset + lowest);
    if (rel > highest)
        s.cursor_bin = int16_t(s.scroll_offset + highest);
}

void show_scale_mode(uint16_t scale_mode) {
    pc::con_gotoxy(21, 29);
    pc::con_textcolor(10);
    pc::con_printf(scale_mode != 0 ? "Shrinked " : "Expanded ");
}
