// The static analyzer screen, drawn once through the video BIOS in colours 10 and 2 (planes
// 1 and 3) whenever the graphics screen is built.
#include "analyzer/display/layout.h"

#include <initializer_list>

#include "analyzer/display/readouts.h"
#include "analyzer/display/video.h"

namespace {

void text_at(int column, int row, const char* text) {
    pc::con_gotoxy(column, row);
    pc::con_puts(text);
}

// Every second pixel of a row from x0 to x1, or of a column from y0 to y1.
void dotted_row(AnalyzerState& s, int y, int x0, int x1) {
    for (int x = x0; x <= x1; x += 2)
        write_pixel(s, int16_t(x), int16_t(y));
}
void dotted_column(AnalyzerState& s, int x, int y0, int y1) {
    for (int y = y0; y <= y1; y += 2)
        write_pixel(s, int16_t(x), int16_t(y));
}

}  // namespace

void draw_static_screen(AnalyzerState& s) {
    // Palette.
    set_palette_entry(1, 240, 255, 0);
    set_palette_entry(0, 0, uint8_t(s.background_level), 0);
    set_palette_entry(2, 0, uint8_t(s.grid_level), 0);
    set_palette_entry(4, 255, 255, 255);
    set_screen_refresh(false);

    // Title and time-axis labels.
    pc::con_textcolor(10);
    text_at(1, 1, "Ostrevan V1.2");
    text_at(1, 10, "0s");
    pc::con_gotoxy(62, 10);
    pc::con_printf("%3.2dms", s.sample_period_100ns / 10);

    s.pixel_colour = 10;
    pc::con_textcolor(10);
    text_at(28, 20, "SETTINGS");

    // Settings box.
    for (int x = 8; x <= 502; x += 2) {
        for (int y : {170, 186, 202, 218, 234})
            write_pixel(s, int16_t(x), int16_t(y));
    }
    for (int y = 170; y <= 234; y += 2) {
        for (int x : {8, 150, 232, 374, 504})
            write_pixel(s, int16_t(x), int16_t(y));
    }

    // Field labels.
    pc::con_textcolor(2);
    text_at(3, 23, "Sampling at");
    text_at(31, 23, "Min. resolution");
    text_at(3, 25, "Lines on screen");
    text_at(31, 27, "Press H for HELP");
    text_at(31, 25, "Base Addr - DMA");
    text_at(3, 27, "Cursor position");
    text_at(3, 29, "Bar Mode");
    text_at(31, 29, "Input , volume");

    // First values.
    pc::con_textcolor(10);
    pc::con_gotoxy(49, 25);
    pc::con_printf(" %x h - DMA %i", s.io_base, s.dma_channel);
    text_at(37, 27, "H");
    text_at(21, 29, "Shrinked ");
    pc::con_gotoxy(49, 29);
    pc::con_printf("LINE ,%i   ", 10);

    // Oscilloscope grid: colour-10 ticks and dotted lines, then colour-2 solid lines.
    for (int x : {0, 128, 256, 384}) {
        for (int y : {139, 141, 143})
            write_pixel(s, int16_t(x), int16_t(y));
    }
    for (int x = 0; x <= 496; x += 16)
        dotted_column(s, x, 16, 144);
    for (int y = 16; y <= 144; y += 16)
        dotted_row(s, y, 0, 510);
    s.pixel_colour = 2;
    for (int y : {16, 48, 80, 112, 144}) {
        for (int x = 0; x <= 515; ++x)
            write_pixel(s, int16_t(x), int16_t(y));
    }
    for (int x = 0; x <= 512; x += 32) {
        for (int y = 16; y <= 142; ++y)
            write_pixel(s, int16_t(x), int16_t(y));
    }

    // Spectrum grid: fine colour-2 dots every 8 pixels, coarse colour-10 dots every 32.
    for (int x = 0; x <= 504; x += 8)
        dotted_column(s, x, 256, 478);
    for (int y = 256; y <= 472; y += 8)
        dotted_row(s, y, 0, 510);
    s.pixel_colour = 10;
    for (int y = 256; y <= 448; y += 32)
        dotted_row(s, y, 0, 514);
    for (int x = 0; x <= 512; x += 32)
        dotted_column(s, x, 256, 478);
    dotted_row(s, 479, 0, 514);

    pc::con_textcolor(10);
    show_bins_on_screen(s.bar_mode);
    show_frequency_labels(s, 0, 0);
    select_write_plane(kPlane0);
    set_screen_refresh(true);
    set_border_colour(0);
}
