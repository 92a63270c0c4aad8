// Mode 12h screen model: the video BIOS calls, pixel output, palette and the write plane.
#include "analyzer/display/video.h"

namespace {

constexpr uint8_t kVideoInterrupt = 0x10;
// Video BIOS services, as AX (function in AH, subfunction in AL).
constexpr uint16_t kVideoWriteDot = 0x0C00;         // AL colour, CX column, DX row
constexpr uint16_t kVideoSetBorder = 0x1001;        // BH colour
constexpr uint16_t kVideoReadPaletteReg = 0x1007;   // BL register, answer in BH
constexpr uint16_t kVideoSetDacRegister = 0x1010;   // BX register, DH red, CH green, CL blue
constexpr uint16_t kVideoGraphicsFont8x8 = 0x1123;  // BL rows code
constexpr uint8_t kFontRows43 = 0x03;               // rows code 03h: 43 rows, the 8 x 8 font
constexpr uint16_t kVideoRefreshOn = 0x1200;        // with BL = 36h
constexpr uint16_t kVideoRefreshOff = 0x1201;       // with BL = 36h
constexpr uint8_t kRefreshControl = 0x36;

// Sequencer and graphics controller: index and data ports, and the registers used.
constexpr uint16_t kSequencerIndexPort = 0x3C4;
constexpr uint16_t kSequencerDataPort = 0x3C5;
constexpr uint8_t kSequencerMapMask = 0x02;
constexpr uint16_t kGraphicsIndexPort = 0x3CE;
constexpr uint16_t kGraphicsDataPort = 0x3CF;
constexpr uint8_t kGraphicsReadMapSelect = 0x04;
constexpr uint8_t kReadPlane0 = 0x00;

}  // namespace

void set_video_mode(AnalyzerState& s, uint16_t value) {
    s.frame_base = pc::FarPtr{kGraphicsMemorySegment, 0x0000};
    pc::Regs r;
    r.ax = value;
    pc::int86(kVideoInterrupt, r);
}

void write_pixel(AnalyzerState& s, int16_t x, int16_t y) {
    pc::Regs r;
    r.ax = uint16_t(kVideoWriteDot | s.pixel_colour);
    r.bx = 0;
    r.cx = uint16_t(x);
    r.dx = uint16_t(y);
    pc::int86(kVideoInterrupt, r);
}

void set_palette_entry(uint8_t attribute, uint8_t red, uint8_t green, uint8_t blue) {
    pc::Regs r;
    r.ax = kVideoReadPaletteReg;
    r.set_bl(attribute);
    pc::int86(kVideoInterrupt, r);
    uint8_t dac_entry = r.bh();
    pc::Regs d;
    d.ax = kVideoSetDacRegister;
    d.bx = dac_entry;
    d.set_dh(red);
    d.set_ch(green);
    d.set_cl(blue);
    pc::int86(kVideoInterrupt, d);
}

void enter_graphics_screen(AnalyzerState& s) {
    pc::con_textmode(pc::kTextModeC4350);
    set_video_mode(s, kVideoModeGraphics);
    select_graphics_font();
}

void select_write_plane(uint8_t mask) {
    pc::outportb(kSequencerIndexPort, kSequencerMapMask);
    pc::outportb(kSequencerDataPort, mask);
    pc::outportb(kGraphicsIndexPort, kGraphicsReadMapSelect);
    pc::outportb(kGraphicsDataPort, kReadPlane0);
}

void select_graphics_font() {
    pc::Regs r;
    r.ax = kVideoGraphicsFont8x8;
    r.set_bl(kFontRows43);
    pc::int86(kVideoInterrupt, r);
}

void set_screen_refresh(bool on) {
    pc::Regs r;
    r.ax = on ? kVideoRefreshOn : kVideoRefreshOff;
    r.set_bl(kRefreshControl);
    pc::int86(kVideoInterrupt, r);
}

void set_border_colour(uint8_t colour) {
    pc::Regs r;
    r.ax = kVideoSetBorder;
    r.set_bh(colour);
    pc::int86(kVideoInterrupt, r);
}
