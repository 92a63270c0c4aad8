// The picture of the VGA adapter: graphics mode 12h from the four planes, or text modes
// from text memory with the font, cursor, underline and blink; both through the
// attribute controller's palette and the DAC, with the overscan colour around them.  A
// host takes it whole (vga_render) or scan line by scan line as attributes, only the lines
// written since it last looked (vga_take_changed_lines, for each of its watchers).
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

// Eight pixels of one plane byte as eight lanes of a 64-bit word, the leftmost pixel
// (bit 7) in the lane at the lowest address, each lane 1 where the bit is set: four of
// them shifted by their plane number and or-ed give the eight attributes at once.
struct PlaneSpread {
    uint64_t lanes[256];
    PlaneSpread() {
        for (int v = 0; v < 256; ++v) {
            uint8_t bytes[8];
            for (int i = 0; i < 8; ++i)
                bytes[i] = uint8_t((v >> (7 - i)) & 1);
            // Copying bytes rather than shifting them into place keeps the leftmost pixel at the
            // lowest address whatever the host's byte order: 80h gives 1 in byte 0 and 0 in the
            // other seven.
            std::memcpy(&lanes[v], bytes, sizeof bytes);
        }
    }
};
const PlaneSpread kSpread;

int text_base(const Adapter& a) {
    return a.mode == kVideoModeMonoText ? int(kTextMemoryMono) : int(kTextMemoryColour);
}

// The division drops a partial row at the bottom. text_line and touch_text_byte both rely on this
// limit to stay within the scan lines.
int text_rows(const Adapter& a) {
    return kTextScanLines / a.text_cell_height;
}

void graphics_line(const Adapter& a, int y, uint8_t* out) {
    const uint16_t start = crtc_word(a, kCrtcStartHigh, kCrtcStartLow);
    for (int b = 0; b < kBytesPerRow; ++b) {
        const uint16_t off = uint16_t(start + y * kBytesPerRow + b);
        // A lane holds 0 or 1 and is shifted by at most 3, so the sum is at most 15 and never
        // spills into the neighbouring pixel.
        const uint64_t eight =
            kSpread.lanes[a.planes[0][off]] | kSpread.lanes[a.planes[1][off]] << 1 |
            kSpread.lanes[a.planes[2][off]] << 2 | kSpread.lanes[a.planes[3][off]] << 3;
        std::memcpy(out + b * 8, &eight, 8);
    }
}

// False for a scan line below the last whole text row: it shows the border.
bool text_line(const Adapter& a, int y, bool blink_on, uint8_t* out) {
    const bool mono = a.mode == kVideoModeMonoText;
    const uint32_t base = uint32_t(text_base(a));
    const int cell = a.text_cell_height;
    const int row = y / cell, line = y % cell;
    if (row >= text_rows(a))
        return false;
    const bool blink_enabled = (a.attr[kAttrModeControl] & kAttrModeBlink) != 0;
    const uint16_t start = crtc_word(a, kCrtcStartHigh, kCrtcStartLow);
    const uint16_t cursor_at = crtc_word(a, kCrtcCursorHigh, kCrtcCursorLow);
    const bool cursor_shown = blink_on && !(a.crtc[kCrtcCursorStart] & kCrtcCursorOff);
    const int cursor_first = a.crtc[kCrtcCursorStart] & kCrtcLineMask;
    const int cursor_last = a.crtc[kCrtcCursorEnd] & kCrtcLineMask;
    const int underline_line = a.crtc[kCrtcUnderline] & kCrtcLineMask;
    const uint8_t* ram_bytes = ram();
    for (int col = 0; col < kTextColumns; ++col) {
        uint16_t cell_index = uint16_t(start + row * kTextColumns + col);
        // Two bytes per cell, folded into the 32 KB of text memory, so a start address of 4000h
        // shows the same cells as 0.
        uint32_t at = base + (uint32_t(cell_index) * 2 & 0x7FFF);
        uint8_t ch = ram_bytes[at], attribute = ram_bytes[at + 1];
        uint8_t fg = attribute & 0x0F;
        // With blink enabled, bit 7 is no longer part of the background: attribute 9Fh has
        // background 1, and 9 with blink disabled.
        uint8_t bg = blink_enabled ? ((attribute >> 4) & 7) : (attribute >> 4);
        bool underline = false;
        if (mono) {
            // Monochrome reverse video, with the intensity and blink bits left out of the test.
            // F0h gives background 7 while blink is enabled and 15 while it is not.
            if ((attribute & 0x77) == 0x70) {
                fg = 0;
                bg = uint8_t(7 | (blink_enabled ? 0 : ((attribute >> 4) & 8)));
            } else {
                bg = 0;
                underline = (attribute & 0x07) == 1;
                // 00h, 08h, 80h and 88h are invisible in monochrome: foreground and background are
                // both 0.
                if ((attribute & 0x77) == 0)
                    fg = 0;
            }
        }
        // In the off phase the glyph and its underline vanish but the background stays. The cursor
        // test comes afterwards, so hiding the character does not hide the cursor.
        bool hidden = blink_enabled && (attribute & 0x80) && !blink_on;
        uint8_t bits = hidden ? 0 : a.text_font[ch * cell + line];
        if (underline && line == underline_line && !hidden)
            bits = 0xFF;
        // The cursor is drawn as a solid bar in the cell's foreground colour. A first line greater
        // than the last matches no line, so no cursor appears.
        if (cursor_shown && cell_index == cursor_at && line >= cursor_first && line <= cursor_last)
            bits = 0xFF;
        uint8_t* o = out + col * 8;
        for (int bit = 7; bit >= 0; --bit)
            *o++ = ((bits >> bit) & 1) ? fg : bg;
    }
    return true;
}

}  // namespace

// Reads from plane offset 0 and ignores the CRTC start address, matching how the BIOS writes its
// dots. x = 10 is bit 5 of byte 1. The coordinates are not checked here; svc_read_dot does that
// before calling.
uint8_t pixel_attribute(int x, int y) {
    const Adapter& a = adapter();
    uint32_t off = uint32_t(y * kBytesPerRow + (x >> 3));
    int bit = 7 - (x & 7);
    uint8_t v = 0;
    for (int p = 0; p < 4; ++p)
        v = uint8_t(v | (((a.planes[p][off] >> bit) & 1) << p));
    return v;
}

void touch_text_byte(Adapter& a, uint32_t linear) {
    // Counted before the visibility tests, so writes to cells outside the picture raise the change
    // count too.
    ++a.changes;
    bool all = true;
    for (const Adapter::Changes& c : a.watched)
        all = all && c.all_changed;
    // When every watcher is already due a full redraw, marking single lines would add nothing.
    if (all)
        return;
    const uint32_t base = uint32_t(text_base(a));
    if (linear < base || linear >= base + 0x8000)
        return;
    const uint16_t start = crtc_word(a, kCrtcStartHigh, kCrtcStartLow);
    // The cell's distance from the first one shown, modulo the 16384 cells of text memory. With
    // start 80, cell 82 gives 2, in row 0; cell 0 gives 16304, far below the last row, and is
    // dropped.
    const int shown = uint16_t((linear - base) / 2 - start) & 0x3FFF;
    const int row = shown / kTextColumns;
    if (row >= text_rows(a))
        return;
    const int cell = a.text_cell_height;
    // A cell touches all scan lines of its row, and each watcher keeps its own record, so all of
    // them are marked.
    for (Adapter::Changes& c : a.watched)
        std::memset(c.changed_lines + row * cell, 1, size_t(cell));
}

}  // namespace vga

VgaPictureShape vga_picture_shape() {
    VgaPictureShape s;
    s.lines = vga::graphics_mode() ? vga::kGraphicsHeight : vga::kTextScanLines;
    s.width = vga::kGraphicsWidth + 2 * vga::kBorder;
    s.height = s.lines + 2 * vga::kBorder;
    s.border = vga::kBorder;
    s.screen_on = vga::screen_on();
    return s;
}

void vga_colours(VgaColours* colours) {
    const vga::Adapter& a = vga::adapter();
    // The colour plane enable mask is applied before the palette lookup: with mask 07h, attribute
    // 12 takes the colour of attribute 4. The overscan value skips the palette and goes straight
    // to the DAC.
    for (int i = 0; i < 16; ++i)
        colours->attribute[i] = vga::dac_rgb(
            a, vga::attribute_dac_index(a, uint8_t(i & a.attr[vga::kAttrColourPlaneEnable])));
    colours->border = vga::dac_rgb(a, a.attr[vga::kAttrOverscan]);
}

// On false the buffer has not been filled and the caller must show the border instead. blink_on
// matters only in text modes, and y is expected to be within the shape's lines.
bool vga_scan_line(int y, bool blink_on, uint8_t attributes[kVgaLineWidth]) {
    const vga::Adapter& a = vga::adapter();
    if (vga::graphics_mode()) {
        vga::graphics_line(a, y, attributes);
        return true;
    }
    return vga::text_line(a, y, blink_on, attributes);
}

// Returns true when everything has to be redrawn. Taking the record also clears it, but only for
// this watcher, so the others still see the same changes later. A caller that discards the result
// loses those lines.
bool vga_take_changed_lines(uint8_t changed[kVgaMaxLines], int watcher) {
    vga::Adapter::Changes& a = vga::adapter().watched[watcher];
    const bool all = a.all_changed;
    if (all) {
        std::memset(changed, 1, kVgaMaxLines);
    } else {
        std::memcpy(changed, a.changed_lines, kVgaMaxLines);
        if (vga::graphics_mode()) {
            // Scan line y shows the 80 plane bytes from start + 80 y (wrapping at 64 KB),
            // which lie in one or two rows of the record.
            const uint16_t start =
                vga::crtc_word(vga::adapter(), vga::kCrtcStartHigh, vga::kCrtcStartLow);
            for (int y = 0; y < vga::kGraphicsHeight; ++y) {
                const uint16_t first = uint16_t(start + y * vga::kBytesPerRow);
                const uint16_t last = uint16_t(first + vga::kBytesPerRow - 1);
                if (a.changed_plane_rows[first / vga::kBytesPerRow] ||
                    a.changed_plane_rows[last / vga::kBytesPerRow])
                    changed[y] = 1;
            }
        }
    }
    // Cleared after a full redraw as well, or older marks would be reported a second time by the
    // next call.
    std::memset(a.changed_lines, 0, sizeof a.changed_lines);
    std::memset(a.changed_plane_rows, 0, sizeof a.changed_plane_rows);
    a.all_changed = false;
    return all;
}

// Tells whether anything blinks and sets the lines concerned to 1. It never writes 0, so the
// caller clears the array first. With a null pointer it only answers the question and stops at the
// first hit.
bool vga_blinking_lines(uint8_t lines[kVgaMaxLines]) {
    const vga::Adapter& a = vga::adapter();
    if (vga::graphics_mode() || !vga::screen_on())
        return false;
    const int rows = vga::text_rows(a), cell = a.text_cell_height;
    bool any = false;
    auto mark_row = [&](int row) {
        any = true;
        for (int y = row * cell; lines != nullptr && y < (row + 1) * cell && y < kVgaMaxLines; ++y)
            lines[y] = 1;
    };
    const uint16_t start = vga::crtc_word(a, vga::kCrtcStartHigh, vga::kCrtcStartLow);
    if (!(a.crtc[vga::kCrtcCursorStart] & vga::kCrtcCursorOff)) {
        const uint16_t cursor_at = vga::crtc_word(a, vga::kCrtcCursorHigh, vga::kCrtcCursorLow);
        const int first = a.crtc[vga::kCrtcCursorStart] & vga::kCrtcLineMask;
        const int last = a.crtc[vga::kCrtcCursorEnd] & vga::kCrtcLineMask;
        const int shown = uint16_t(cursor_at - start) & 0x3FFF;
        // A cursor outside the shown rows, with its lines reversed, or starting below the cell is
        // never drawn and so needs no redraw.
        if (shown < rows * vga::kTextColumns && first <= last && first < cell) {
            mark_row(shown / vga::kTextColumns);
            if (lines == nullptr)
                return true;
        }
    }
    // Without attribute blinking, bit 7 is a background bit and the cursor is the only thing that
    // can blink.
    if (!(a.attr[vga::kAttrModeControl] & vga::kAttrModeBlink))
        return any;
    const uint8_t* ram_bytes = ram();
    const uint32_t base = uint32_t(vga::text_base(a));
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < vga::kTextColumns; ++col) {
            const uint16_t cell_index = uint16_t(start + row * vga::kTextColumns + col);
            if (ram_bytes[base + (uint32_t(cell_index) * 2 & 0x7FFF) + 1] & 0x80) {
                mark_row(row);
                if (lines == nullptr)
                    return true;
                // One blinking cell marks the whole row, so the remaining columns need no look.
                break;
            }
        }
    }
    return any;
}

bool vga_blinks() {
    return vga_blinking_lines(nullptr);
}

// The caller provides room for width times height pixels as vga_picture_shape gives them. Both
// sizes are stored even when the screen is off.
void vga_render(uint32_t* pixels, int* width, int* height, bool blink_on) {
    const VgaPictureShape shape = vga_picture_shape();
    const int w = shape.width;
    *width = w;
    *height = shape.height;
    // A screen turned off is all zero pixels, without the overscan colour.
    if (!shape.screen_on) {
        std::memset(pixels, 0, sizeof(uint32_t) * size_t(w) * size_t(shape.height));
        return;
    }
    VgaColours colours;
    vga_colours(&colours);
    // The border colour goes everywhere first, so scan lines that vga_scan_line refuses below the
    // last text row need no drawing of their own.
    for (int i = 0; i < w * shape.height; ++i)
        pixels[i] = colours.border;
    uint8_t line[kVgaLineWidth];
    for (int y = 0; y < shape.lines; ++y) {
        if (!vga_scan_line(y, blink_on, line))
            continue;
        uint32_t* out = pixels + (y + shape.border) * w + shape.border;
        for (int x = 0; x < kVgaLineWidth; ++x)
            out[x] = colours.attribute[line[x]];
    }
}

uint64_t vga_change_count() {
    return vga::adapter().changes;
}

// plane_write counts each call here, even when the stored byte stays the same, so this can rise
// while the picture does not change.
uint64_t vga_write_count() {
    return vga::adapter().writes;
}

}  // namespace pc
