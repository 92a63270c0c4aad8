// Inner state of the VGA adapter, shared by the device (vga.cpp) and the video BIOS
// (video_bios.cpp).  Programs use the ports and the memory windows; hosts use pc/vga.h.
#pragma once

#include <cstdint>

namespace pc::vga {

constexpr uint32_t kPlaneBytes = 0x10000;
constexpr int kGraphicsWidth = 640;
constexpr int kGraphicsHeight = 480;
constexpr int kBytesPerRow = 80;
constexpr int kTextColumns = 80;
constexpr int kTextScanLines = 400;
// Border (overscan) drawn around the picture on every side.
constexpr int kBorder = 16;

// The code page 437 fonts (one byte per glyph row, most significant bit leftmost).
extern const uint8_t kFont8x8[256 * 8];
extern const uint8_t kFont8x16[256 * 16];

struct Adapter {
    uint8_t planes[4][kPlaneBytes];
    uint8_t latch[4];

    uint8_t misc = 0x63;
    uint8_t seq_index = 0;
    uint8_t seq[8] = {};
    uint8_t gc_index = 0;
    uint8_t gc[16] = {};
    uint8_t crtc_index = 0;
    uint8_t crtc[32] = {};
    // Attribute controller: 0-15 palette, 10h mode control, 11h overscan, 12h colour plane
    // enable, 13h horizontal panning, 14h colour select.
    uint8_t attr_index = 0x20;
    bool attr_data_next = false;
    uint8_t attr[21] = {};
    // DAC: six-bit components.
    uint8_t dac[256][3] = {};
    uint8_t pel_mask = 0xFF;
    uint8_t dac_write_index = 0;
    uint8_t dac_read_index = 0;
    uint8_t dac_component = 0;
    bool dac_reading = false;
    uint8_t status_reads = 0;

    // What the video BIOS set up: the mode number, the text font and its cell height, and
    // the font that character output uses in graphics mode.
    uint8_t mode = 3;
    const uint8_t* text_font = kFont8x16;
    int text_cell_height = 16;
    const uint8_t* graphics_font = kFont8x16;
    int graphics_cell_height = 16;

    uint64_t changes = 0;
};

Adapter& adapter();

bool graphics_mode();
bool screen_on();
// The attribute (0 to 15) of a pixel in mode 12h, from the four planes.
uint8_t pixel_attribute(int x, int y);
// Registers, palette and DAC as a mode set leaves them; planes and memory are untouched.
void load_mode_registers(uint8_t mode);
// Something visible may have changed.
inline void touch() {
    ++adapter().changes;
}

}  // namespace pc::vga

namespace pc {
// Attaches the adapter, its memory windows and ports, and the video BIOS; the machine
// starts in its boot video mode.
void attach_vga();
void attach_video_bios();
// The mode set of the power-on, without a BIOS call.
void video_bios_boot(uint8_t mode);
}  // namespace pc
