// Mode 12h screen model: the video BIOS calls, pixel output, palette and the write plane.
#include "analyzer/display/video.h"

void set_video_mode(AnalyzerState& s, uint16_t value) {
    s.frame_base = pc::FarPtr{0xA000, 0x0000};
    pc::Regs r;
    r.ax = value;
    pc::int86(0x10, r);
}

void write_pixel(AnalyzerState& s, int16_t x, int16_t y) {
    pc::Regs r;
    r.ax = uint16_t(0x0C00 | s.pixel_colour);
    r.bx = 0;
    r.cx = uint16_t(x);
    r.dx = uint16_t(y);
    pc::int86(0x10, r);
}

void set_palette_entry(uint8_t attribute, uint8_t red, uint8_t green, uint8_t blue) {
    pc::Regs r;
    r.ax = 0x1007;
    r.set_bl(attribute);
    pc::int86(0x10, r);
    uint8_t dac_entry = r.bh();
    pc::Regs d;
    d.ax = 0x1010;
    d.bx = dac_entry;
    d.set_dh(red);
    d.set_ch(green);
    d.set_cl(blue);
    pc::int86(0x10, d);
}

void enter_graphics_screen(AnalyzerState& s) {
    pc::con_textmode(pc::kTextModeC4350);
    set_video_mode(s, 0x12);
    select_graphics_font();
}

void select_write_plane(uint8_t mask) {
    pc::outportb(0x3C4, 0x02);
    pc::outportb(0x3C5, mask);
    pc::outportb(0x3CE, 0x04);
    pc::outportb(0x3CF, 0x00);
}

void select_graphics_font() {
    pc::Regs r;
    r.ax = 0x1123;
    r.set_bl(0x03);
    pc::int86(0x10, r);
}

void set_screen_refresh(bool on) {
    pc::Regs r;
    r.ax = on ? 0x1200 : 0x1201;
    r.set_bl(0x36);
    pc::int86(0x10, r);
}

void set_border_colour(uint8_t colour) {
    pc::Regs r;
    r.ax = 0x1001;
    r.set_bh(colour);
    pc::int86(0x10, r);
}
