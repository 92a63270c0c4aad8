// The picture of the VGA adapter: graphics mode 12h from the four planes, or text modes
// from text memory with the font, cursor, underline and blink; both through the
// attribute controller's palette and the DAC, with the overscan colour around them.
#include <cstring>

#include "pc/bios_data.h"
#include "pc/internal/vga_adapter.h"
#include "pc/memory.h"
#include "pc/vga.h"

namespace pc {
namespace vga {
namespace {

uint16_t crtc_word(const Adapter& a, uint8_t high, uint8_t low) {
    return uint16_t((a.crtc[high] << 8) | a.crtc[low]);
}

void palette_colours(const Adapter& a, uint32_t colours[16]) {
    for (int i = 0; i < 16; ++i)
        colours[i] =
            dac_rgb(a, attribute_dac_index(a, uint8_t(i & a.attr[kAttrColourPlaneEnable])));
}

void render_graphics(const Adapter& a, uint32_t* pixels, int stride) {
    uint32_t colours[16];
    palette_colours(a, colours);
    uint16_t start = crtc_word(a, kCrtcStartHigh, kCrtcStartLow);
    for (int y = 0; y < kGraphicsHeight; ++y) {
        uint32_t* out = pixels + (y + kBorder) * stride + kBorder;
        for (int b = 0; b < kBytesPerRow; ++b) {
            uint16_t off = uint16_t(start + y * kBytesPerRow + b);
            uint8_t p0 = a.planes[0][off], p1 = a.planes[1][off];
            uint8_t p2 = a.planes[2][off], p3 = a.planes[3][off];
            for (int bit = 7; bit >= 0; --bit) {
                int attribute = ((p0 >> bit) & 1) | (((p1 >> bit) & 1) << 1) |
                                (((p2 >> bit) & 1) << 2) | (((p3 >> bit) & 1) << 3);
                *out++ = colours[attribute];
            }
        }
    }
}

void render_text(const Adapter& a, uint32_t* pixels, int stride, bool blink_on) {
    const bool mono = a.mode == kVideoModeMonoText;
    const uint32_t base = mono ? kTextMemoryMono : kTextMemoryColour;
    const int cell = a.text_cell_height;
    const int rows = kTextScanLines / cell;
    const bool blink_enabled = (a.attr[kAttrModeControl] & kAttrModeBlink) != 0;
    const uint16_t start = crtc_word(a, kCrtcStartHigh, kCrtcStartLow);
    const uint16_t cursor_at = crtc_word(a, kCrtcCursorHigh, kCrtcCursorLow);
    const bool cursor_shown = blink_on && !(a.crtc[kCrtcCursorStart] & kCrtcCursorOff);
    const int cursor_first = a.crtc[kCrtcCursorStart] & kCrtcLineMask;
    const int cursor_last = a.crtc[kCrtcCursorEnd] & kCrtcLineMask;
    const int underline_line = a.crtc[kCrtcUnderline] & kCrtcLineMask;
    uint32_t colours[16];
    palette_colours(a, colours);
    const uint8_t* ram_bytes = ram();
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < kTextColumns; ++col) {
            uint16_t cell_index = uint16_t(start + row * kTextColumns + col);
            uint32_t at = base + (uint32_t(cell_index) * 2 & 0x7FFF);
            uint8_t ch = ram_bytes[at], attribute = ram_bytes[at + 1];
            uint8_t fg = attribute & 0x0F;
            uint8_t bg = blink_enabled ? ((attribute >> 4) & 7) : (attribute >> 4);
            bool underline = false;
            if (mono) {
                if ((attribute & 0x77) == 0x70) {
                    fg = 0;
                    bg = uint8_t(7 | (blink_enabled ? 0 : ((attribute >> 4) & 8)));
                } else {
                    bg = 0;
                    underline = (attribute & 0x07) == 1;
                    if ((attribute & 0x77) == 0)
                        fg = 0;
                }
            }
            bool hidden = blink_enabled && (attribute & 0x80) && !blink_on;
            const uint8_t* glyph = a.text_font + ch * cell;
            uint32_t fore = colours[fg], back = colours[bg];
            bool cursor_cell = cursor_shown && cell_index == cursor_at;
            for (int line = 0; line < cell; ++line) {
                uint8_t bits = hidden ? 0 : glyph[line];
                if (underline && line == underline_line && !hidden)
                    bits = 0xFF;
                if (cursor_cell && line >= cursor_first && line <= cursor_last)
                    bits = 0xFF;
                uint32_t* out = pixels + (row * cell + line + kBorder) * stride + kBorder + col * 8;
                for (int bit = 7; bit >= 0; --bit)
                    *out++ = ((bits >> bit) & 1) ? fore : back;
            }
        }
    }
}

}  // namespace

uint8_t pixel_attribute(int x, int y) {
    const Adapter& a = adapter();
    uint32_t off = uint32_t(y * kBytesPerRow + (x >> 3));
    int bit = 7 - (x & 7);
    uint8_t v = 0;
    for (int p = 0; p < 4; ++p)
        v = uint8_t(v | (((a.planes[p][off] >> bit) & 1) << p));
    return v;
}

}  // namespace vga

void vga_render(uint32_t* pixels, int* width, int* height, bool blink_on) {
    const vga::Adapter& a = vga::adapter();
    const bool graphics = vga::graphics_mode();
    const int inner_h = graphics ? vga::kGraphicsHeight : vga::kTextScanLines;
    const int w = vga::kGraphicsWidth + 2 * vga::kBorder;
    const int h = inner_h + 2 * vga::kBorder;
    *width = w;
    *height = h;
    if (!vga::screen_on()) {
        std::memset(pixels, 0, sizeof(uint32_t) * size_t(w) * size_t(h));
        return;
    }
    uint32_t border = vga::dac_rgb(a, a.attr[vga::kAttrOverscan]);
    for (int i = 0; i < w * h; ++i)
        pixels[i] = border;
    if (graphics)
        vga::render_graphics(a, pixels, w);
    else
        vga::render_text(a, pixels, w, blink_on);
}

uint64_t vga_change_count() {
    return vga::adapter().changes;
}

}  // namespace pc
