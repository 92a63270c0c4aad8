// Mode 12h screen model: video modes, palette, pixel output, write plane.
#pragma once

#include "analyzer/analyzer_state.h"

// Values for set_video_mode: the video BIOS's AX of a mode set or of a character-font load.
constexpr uint16_t kVideoModeText80x25 = 0x0003;    // colour text, 80 x 25
constexpr uint16_t kVideoModeGraphics = 0x0012;     // 640 x 480, 16 colours, four planes
constexpr uint16_t kVideoLoadTextFont8x8 = 0x1112;  // 8 x 8 text font: 50 rows of text
// Colour text memory, and the planes' window in graphics modes.
constexpr uint16_t kTextMemorySegment = 0xB800;
constexpr uint16_t kGraphicsMemorySegment = 0xA000;
// Map-mask bits of select_write_plane.
constexpr uint8_t kPlane0 = 0x01;
constexpr uint8_t kPlane2 = 0x04;

void set_video_mode(AnalyzerState& s, uint16_t value);
// Video BIOS write-dot in s.pixel_colour.
void write_pixel(AnalyzerState& s, int16_t x, int16_t y);
void set_palette_entry(uint8_t attribute, uint8_t red, uint8_t green, uint8_t blue);
// 80 x 50 text grid for the console, then mode 12h and the 8 x 8 graphics font.
void enter_graphics_screen(AnalyzerState& s);
// Sequencer map mask = mask, read map select = plane 0.
void select_write_plane(uint8_t mask);
// The 8 x 8 ROM font for graphics modes (int 10h AX=1123h, BL=03h).
void select_graphics_font();
// Screen refresh on or off (int 10h AX=1200h/1201h, BL=36h).
void set_screen_refresh(bool on);
// Border (overscan) colour (int 10h AX=1001h).
void set_border_colour(uint8_t colour);

// Plane memory as the direct drawing reaches it: byte `offset` from the frame base, written
// to the planes of the map mask and read from the plane of the read map select.
constexpr int kPlaneBytesPerRow = 80;
inline uint8_t read_plane_byte(pc::FarPtr frame_base, uint16_t offset) {
    return pc::peekb(frame_base + offset);
}
inline void write_plane_byte(pc::FarPtr frame_base, uint16_t offset, uint8_t value) {
    pc::pokeb(frame_base + offset, value);
}
