// The VGA adapter: four 64 KB planes behind A0000h with the sequencer's map mask, the
// graphics controller's read map select, write modes and latches; the attribute
// controller's palette; the six-bit DAC; CRT controller registers; and the picture.
// Text memory at B0000h-BFFFFh is plain RAM that the picture is read from.
#include <cstdio>
#include <cstring>

#include "pc/internal/machine.h"
#include "pc/internal/vga_adapter.h"
#include "pc/vga.h"

namespace pc {
namespace vga {
namespace {

// Keeps one adapter record that memory and port handlers change and that the renderer turns into
// RGB pixels. Program writes at A0000h go through plane_write into four planes, mixed with the
// latches that the last plane_read filled, while port writes set the registers that steer both
// this path and the picture. attach_vga clears the planes and maps the windows and ports before
// the BIOS boot sets a mode. vga_render then looks up each pixel's attribute through palette and
// DAC, and vga_change_count tells a caller whether another picture may be due.
Adapter* g_adapter = nullptr;

// Maps attributes to DAC entries. Attribute 6 goes to 0x14, not 0x06: with the DAC that
// load_mode_registers fills, 0x14 is (42, 21, 0), brown, where 0x06 would be (42, 42, 0), a dark
// yellow.
constexpr uint8_t kColourPalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                        0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
// Just bits 3 and 4 are used, which the mono DAC weights 42 and 21: attributes 1 to 7 show level
// 42, attribute 8 shows 21, and 9 to 15 show 63.
constexpr uint8_t kMonoPalette[16] = {0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08,
                                      0x10, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18};

// ---------------------------------------------------------------------------------------
// Plane memory through the graphics controller.

uint8_t rotate_right(uint8_t v, int n) {
    // Bits shifted out on the right come back on the left, and the cast drops the rest: 0x81
    // rotated by 1 gives 0xC0.
    n &= 7;
    return n == 0 ? v : uint8_t((v >> n) | (v << (8 - n)));
}

// The adapter comes as the window's context: these run for every byte the programs draw.
uint8_t plane_read(void* ctx, uint32_t linear) {
    Adapter& a = *static_cast<Adapter*>(ctx);
    uint32_t off = linear & 0xFFFF;
    // All four latches load on every read, whichever plane the result comes from. A later
    // plane_write mixes them in, so a program reads an address first when it wants to keep some of
    // its pixels.
    for (int p = 0; p < 4; ++p)
        a.latch[p] = a.planes[p][off];
    if (a.gc[5] & 0x08) {
        // Read mode 1: colour compare against the planes that take part.
        uint8_t result = 0xFF;
        // A result bit stays 1 where every plane enabled in gc[7] equals its bit of the colour in
        // gc[2]. With gc[2] = 5, gc[7] = 0x0F and latches FF, 00, F0, 00 the result is 0xF0. With
        // no plane enabled every pixel matches.
        for (int p = 0; p < 4; ++p) {
            if (!(a.gc[7] & (1 << p)))
                continue;
            uint8_t want = (a.gc[2] & (1 << p)) ? 0xFF : 0x00;
            result &= uint8_t(~(a.latch[p] ^ want));
        }
        return result;
    }
    return a.latch[a.gc[4] & 3];
}

// Bits 3 and 4 of gc[3] choose the function; its low three bits are the rotate count used
// elsewhere. The second operand is the latch, which holds what the last read fetched, not
// necessarily the byte at the address being written.
uint8_t alu(const Adapter& a, uint8_t value, uint8_t latch) {
    switch ((a.gc[3] >> 3) & 3) {
        case 1:
            return value & latch;
        case 2:
            return value | latch;
        case 3:
            return value ^ latch;
        default:
            return value;
    }
}

void plane_write(void* ctx, uint32_t linear, uint8_t value) {
    Adapter& a = *static_cast<Adapter*>(ctx);
    uint32_t off = linear & 0xFFFF;
    uint8_t map_mask = a.seq[2] & 0x0F;
    // Counted even when the map mask enables no plane or the byte stays the same, so a higher
    // count means only that the picture may differ.
    ++a.changes;
    // Write mode 0 with set/reset off, no rotation or logic and a full bit mask: the byte
    // replaces the eight pixels of every enabled plane.
    if ((a.gc[5] & 3) == 0 && (a.gc[1] & 0x0F) == 0 && a.gc[3] == 0 && a.gc[8] == 0xFF) {
        // The latches have no effect here, so this path gives the right result without a read
        // beforehand.
        for (int p = 0; p < 4; ++p) {
            if (map_mask & (1 << p))
                a.planes[p][off] = value;
        }
        return;
    }
    uint8_t bit_mask = a.gc[8];
    for (int p = 0; p < 4; ++p) {
        if (!(map_mask & (1 << p)))
            continue;
        uint8_t data = 0;
        uint8_t mask = bit_mask;
        switch (a.gc[5] & 3) {
            case 0: {
                uint8_t v = rotate_right(value, a.gc[3] & 7);
                // Set/reset comes after the rotation: a plane enabled in gc[1] ignores the
                // program's byte and takes its bit of gc[0] for all eight pixels, still subject to
                // the logic function and bit mask.
                if (a.gc[1] & (1 << p))
                    v = (a.gc[0] & (1 << p)) ? 0xFF : 0x00;
                data = alu(a, v, a.latch[p]);
                break;
            }
            // Write mode 1 ignores both the value and the bit mask register. A read followed by a
            // write copies eight pixels in the enabled planes at once.
            case 1:
                data = a.latch[p];
                mask = 0xFF;
                break;
            // Write mode 2 takes the low four bits of the value as a colour, one bit for each
            // plane. The rotate count is not applied, but the logic function is.
            case 2:
                data = alu(a, (value & (1 << p)) ? 0xFF : 0x00, a.latch[p]);
                break;
            // Write mode 3 uses the rotated value to narrow the bit mask and draws the gc[0]
            // colour through it, whatever gc[1] says. With gc[8] = 0xF0, value 0x3C and no
            // rotation the mask is 0x30.
            case 3: {
                mask = uint8_t(bit_mask & rotate_right(value, a.gc[3] & 7));
                data = (a.gc[0] & (1 << p)) ? 0xFF : 0x00;
                break;
            }
        }
        // Pixels outside the mask come from the latch, not from the plane: data 0xFF, mask 0x0F
        // and latch 0xAA store 0xAF.
        a.planes[p][off] = uint8_t((data & mask) | (a.latch[p] & ~mask));
    }
}

// Text memory is RAM; writes only tell the picture that it may have changed.
uint8_t text_read(void*, uint32_t linear) {
    return ram()[linear];
}
void text_write(void*, uint32_t linear, uint8_t value) {
    ram()[linear] = value;
    ++adapter().changes;
}

// ---------------------------------------------------------------------------------------
// Ports 3B4h-3BAh, 3C0h-3CFh, 3D4h-3DAh.

uint8_t port_in(void*, uint16_t port) {
    Adapter& a = adapter();
    switch (port) {
        case 0x3C0:
            return a.attr_index;
        case 0x3C1:
            return a.attr_index < 21 ? a.attr[a.attr_index] : 0;
        case 0x3C4:
            return a.seq_index;
        case 0x3C5:
            return a.seq[a.seq_index & 7];
        case 0x3C6:
            return a.pel_mask;
        case 0x3C7:
            return a.dac_reading ? 0x03 : 0x00;
        case 0x3C8:
            return a.dac_write_index;
        case 0x3C9: {
            uint8_t v = a.dac[a.dac_read_index][a.dac_component];
            // Three reads give red, green and blue, then the index moves on. Reads and writes
            // share dac_component, and writing either index port restarts it at red.
            if (++a.dac_component == 3) {
                a.dac_component = 0;
                ++a.dac_read_index;
            }
            return v;
        }
        case 0x3CC:
            return a.misc;
        case 0x3CE:
            return a.gc_index;
        case 0x3CF:
            return a.gc[a.gc_index & 0x0F];
        case 0x3B4:
        case 0x3D4:
            return a.crtc_index;
        case 0x3B5:
        case 0x3D5:
            return a.crtc_index < 25 ? a.crtc[a.crtc_index] : 0xFF;
        case 0x3BA:
        case 0x3DA: {
            // Input status 1: display enable and vertical retrace come and go with every
            // read, so loops that wait for either end.  Resets the attribute flip-flop.
            a.attr_data_next = false;
            ++a.status_reads;
            // Odd counts return bits 0 and 3 together and even counts return zero, so two reads in
            // a row show both states.
            return (a.status_reads & 1) ? 0x09 : 0x00;
        }
        default:
            return 0xFF;
    }
}

void port_out(void*, uint16_t port, uint8_t value) {
    Adapter& a = adapter();
    switch (port) {
        case 0x3C0:
            if (!a.attr_data_next) {
                a.attr_index = value & 0x3F;
            } else if ((a.attr_index & 0x1F) < 21) {
                // The index keeps bit 5, which is stripped to find the register: an index of 0x30
                // still reaches register 0x10.
                a.attr[a.attr_index & 0x1F] = value;
                touch();
            }
            // Flips even when the register number was out of range and the data was dropped;
            // otherwise the program's next index would be taken as data.
            a.attr_data_next = !a.attr_data_next;
            return;
        case 0x3C2:
            a.misc = value;
            return;
        case 0x3C4:
            a.seq_index = value;
            return;
        case 0x3C5:
            a.seq[a.seq_index & 7] = value;
            touch();
            return;
        case 0x3C6:
            a.pel_mask = value;
            touch();
            return;
        case 0x3C7:
            a.dac_read_index = value;
            a.dac_component = 0;
            a.dac_reading = true;
            return;
        case 0x3C8:
            a.dac_write_index = value;
            a.dac_component = 0;
            a.dac_reading = false;
            return;
        case 0x3C9:
            a.dac[a.dac_write_index][a.dac_component] = value & 0x3F;
            if (++a.dac_component == 3) {
                a.dac_component = 0;
                ++a.dac_write_index;
            }
            touch();
            return;
        case 0x3CE:
            a.gc_index = value;
            return;
        case 0x3CF:
            a.gc[a.gc_index & 0x0F] = value;
            return;
        case 0x3B4:
        case 0x3D4:
            a.crtc_index = value & 0x1F;
            return;
        case 0x3B5:
        case 0x3D5:
            // The index keeps five bits, so 25 to 31 can be selected: writes there are dropped and
            // reads give 0xFF.
            if (a.crtc_index < 25) {
                a.crtc[a.crtc_index] = value;
                touch();
            }
            return;
        default:
            return;
    }
}

// ---------------------------------------------------------------------------------------
// The picture.

uint32_t dac_rgb(const Adapter& a, uint8_t index) {
    // The mask applies to the lookup alone, so changing it alters the picture without touching the
    // stored colours.
    const uint8_t* c = a.dac[index & a.pel_mask];
    // Repeating the top bits at the bottom stretches six bits over the full range: 63 becomes 255,
    // 42 becomes 170 and 0 stays 0.
    auto eight = [](uint8_t v) { return uint32_t((v << 2) | (v >> 4)); };
    return (eight(c[0]) << 16) | (eight(c[1]) << 8) | eight(c[2]);
}

// The DAC entry an attribute shows: palette register, then the colour select bits.
uint8_t attribute_dac_index(const Adapter& a, uint8_t attribute) {
    uint8_t pal = a.attr[attribute & 0x0F];
    // With bit 7 of mode control set, colour select replaces palette bits 4 and 5 as well as
    // giving bits 6 and 7. For palette value 0x14 and colour select 0x03 the entry is 0x34 with
    // the bit set and 0x14 without it.
    if (a.attr[0x10] & 0x80)
        return uint8_t((pal & 0x0F) | ((a.attr[0x14] & 0x0F) << 4));
    return uint8_t((pal & 0x3F) | ((a.attr[0x14] & 0x0C) << 4));
}

void render_graphics(const Adapter& a, uint32_t* pixels, int stride) {
    // Resolved once per picture, as registers apply to the whole of it. The plane enable mask acts
    // before the palette: a mask of 0x07 shows attribute 12 as 4.
    uint32_t colours[16];
    for (int i = 0; i < 16; ++i)
        colours[i] = dac_rgb(a, attribute_dac_index(a, uint8_t(i & a.attr[0x12])));
    uint16_t start = uint16_t((a.crtc[0x0C] << 8) | a.crtc[0x0D]);
    for (int y = 0; y < kGraphicsHeight; ++y) {
        uint32_t* out = pixels + (y + kBorder) * stride + kBorder;
        for (int b = 0; b < kBytesPerRow; ++b) {
            // Sixteen-bit arithmetic wraps the picture inside the 64 KB planes: with start at
            // 0xFFFF the second byte of the first row comes from offset 0.
            uint16_t off = uint16_t(start + y * kBytesPerRow + b);
            uint8_t p0 = a.planes[0][off], p1 = a.planes[1][off];
            uint8_t p2 = a.planes[2][off], p3 = a.planes[3][off];
            // Bit 7 is the leftmost pixel, and plane p supplies bit p of the attribute.
            for (int bit = 7; bit >= 0; --bit) {
                int attribute = ((p0 >> bit) & 1) | (((p1 >> bit) & 1) << 1) |
                                (((p2 >> bit) & 1) << 2) | (((p3 >> bit) & 1) << 3);
                *out++ = colours[attribute];
            }
        }
    }
}

void render_text(const Adapter& a, uint32_t* pixels, int stride, bool blink_on) {
    const bool mono = a.mode == 7;
    const uint32_t base = mono ? 0xB0000 : 0xB8000;
    const int cell = a.text_cell_height;
    // The cell height must not be zero. A partial last row is not drawn, and its scan lines keep
    // the border colour that vga_render laid down.
    const int rows = kTextScanLines / cell;
    const bool blink_enabled = (a.attr[0x10] & 0x08) != 0;
    const uint16_t start = uint16_t((a.crtc[0x0C] << 8) | a.crtc[0x0D]);
    // A cell number counted from the start of text memory, like start itself, so the cursor moves
    // with the text when start changes.
    const uint16_t cursor_at = uint16_t((a.crtc[0x0E] << 8) | a.crtc[0x0F]);
    const bool cursor_shown = blink_on && !(a.crtc[0x0A] & 0x20);
    const int cursor_first = a.crtc[0x0A] & 0x1F, cursor_last = a.crtc[0x0B] & 0x1F;
    const int underline_line = a.crtc[0x14] & 0x1F;
    uint32_t colours[16];
    for (int i = 0; i < 16; ++i)
        colours[i] = dac_rgb(a, attribute_dac_index(a, uint8_t(i & a.attr[0x12])));
    const uint8_t* ram_bytes = ram();
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < kTextColumns; ++col) {
            uint16_t cell_index = uint16_t(start + row * kTextColumns + col);
            // Wraps within the 32 KB from base: cell 0x4000 would be byte 0x8000 and lands on base
            // again. The offset is even, so the attribute byte after it stays inside too.
            uint32_t at = base + (uint32_t(cell_index) * 2 & 0x7FFF);
            uint8_t ch = ram_bytes[at], attribute = ram_bytes[at + 1];
            uint8_t fg = attribute & 0x0F;
            // Attribute bit 7 means either blinking or a bright background: 0x9F has background 1
            // while blinking is enabled and 9 otherwise.
            uint8_t bg = blink_enabled ? ((attribute >> 4) & 7) : (attribute >> 4);
            bool underline = false;
            if (mono) {
                // Bits 3 and 7 are ignored here, so 0x70, 0x78, 0xF0 and 0xF8 are all reverse
                // video. Other attributes get a black background; low bits of 001 underline, and
                // 0x00, 0x08, 0x80 and 0x88 show nothing.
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
                // Drawn over glyph and underline in the foreground colour. A first line beyond the
                // last leaves no cursor. A hidden character never meets it, since hiding needs
                // blink_on false and the cursor needs it true.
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

Adapter& adapter() {
    if (g_adapter == nullptr)
        g_adapter = new Adapter();
    return *g_adapter;
}

bool graphics_mode() {
    // Decided by the register, not by the mode number, so a program that writes the port directly
    // switches the renderer too.
    return (adapter().gc[6] & 0x01) != 0;
}

bool screen_on() {
    return (adapter().seq[1] & 0x20) == 0;
}

// Gives the raw attribute before palette and DAC, counted from plane offset 0 and not from the
// CRTC start address. The coordinates are not checked. For x = 10 it reads bit 5 of the row's
// second byte.
uint8_t pixel_attribute(int x, int y) {
    const Adapter& a = adapter();
    uint32_t off = uint32_t(y * kBytesPerRow + (x >> 3));
    int bit = 7 - (x & 7);
    uint8_t v = 0;
    for (int p = 0; p < 4; ++p)
        v = uint8_t(v | (((a.planes[p][off] >> bit) & 1) << p));
    return v;
}

void load_mode_registers(uint8_t mode) {
    Adapter& a = adapter();
    const bool graphics = mode == 0x12;
    const bool mono = mode == 7;
    a.mode = mode;
    // Registers not set below stay zero, among them the start address and cursor position. Plane
    // memory is left alone.
    std::memset(a.seq, 0, sizeof a.seq);
    std::memset(a.gc, 0, sizeof a.gc);
    std::memset(a.crtc, 0, sizeof a.crtc);
    std::memset(a.attr, 0, sizeof a.attr);
    a.seq[0] = 0x03;
    a.seq[1] = graphics ? 0x01 : 0x00;
    a.seq[2] = graphics ? 0x0F : 0x03;
    a.seq[4] = graphics ? 0x06 : 0x02;
    a.gc[5] = graphics ? 0x00 : 0x10;
    a.gc[6] = graphics ? 0x05 : (mono ? 0x0A : 0x0E);
    a.gc[7] = 0x0F;
    a.gc[8] = 0xFF;
    a.misc = mono ? 0x66 : (graphics ? 0xE3 : 0x67);
    std::memcpy(a.attr, mono ? kMonoPalette : kColourPalette, 16);
    a.attr[0x10] = graphics ? 0x01 : (mono ? 0x0E : 0x0C);
    a.attr[0x12] = 0x0F;
    a.attr[0x13] = graphics ? 0x00 : 0x08;
    a.attr_index = 0x20;
    a.attr_data_next = false;
    a.pel_mask = 0xFF;
    for (int i = 0; i < 256; ++i) {
        // The 256 entries repeat every 64. Bits 0 to 2 add 42 to blue, green and red, bits 3 to 5
        // add 21: 0x38 gives (21, 21, 21), dark grey.
        int e = i & 0x3F;
        if (mono) {
            uint8_t level = uint8_t(((e >> 3) & 1) * 42 + ((e >> 4) & 1) * 21);
            a.dac[i][0] = a.dac[i][1] = a.dac[i][2] = level;
        } else {
            a.dac[i][0] = uint8_t(((e >> 2) & 1) * 42 + ((e >> 5) & 1) * 21);
            a.dac[i][1] = uint8_t(((e >> 1) & 1) * 42 + ((e >> 4) & 1) * 21);
            a.dac[i][2] = uint8_t((e & 1) * 42 + ((e >> 3) & 1) * 21);
        }
    }
    a.text_font = kFont8x16;
    a.text_cell_height = 16;
    a.graphics_font = kFont8x16;
    a.graphics_cell_height = 16;
    a.crtc[0x09] = graphics ? 0x40 : 0x4F;
    a.crtc[0x0A] = 0x0D;
    a.crtc[0x0B] = 0x0E;
    a.crtc[0x14] = graphics ? 0x00 : (mono ? 0x0D : 0x1F);
    touch();
}

}  // namespace vga

void attach_vga() {
    vga::Adapter& a = vga::adapter();
    std::memset(a.planes, 0, sizeof a.planes);
    std::memset(a.latch, 0, sizeof a.latch);
    a.changes = 0;
    a.status_reads = 0;
    // The plane handlers receive the adapter as context; the text and port handlers get null and
    // find it through adapter().
    map_memory(0xA0000, 0xAFFFF, vga::plane_read, vga::plane_write, &a);
    map_memory(0xB0000, 0xBFFFF, vga::text_read, vga::text_write, nullptr);
    claim_ports(0x3B4, 0x3BA, vga::port_in, vga::port_out, nullptr);
    claim_ports(0x3C0, 0x3CF, vga::port_in, vga::port_out, nullptr);
    claim_ports(0x3D4, 0x3DA, vga::port_in, vga::port_out, nullptr);
    attach_video_bios();
    // Power-on: the BIOS sets the boot video mode.
    video_bios_boot(machine_config().boot_video_mode == 7 ? 7 : 3);
}

void vga_render(uint32_t* pixels, int* width, int* height, bool blink_on) {
    const vga::Adapter& a = vga::adapter();
    const bool graphics = vga::graphics_mode();
    const int inner_h = graphics ? vga::kGraphicsHeight : vga::kTextScanLines;
    const int w = vga::kGraphicsWidth + 2 * vga::kBorder;
    const int h = inner_h + 2 * vga::kBorder;
    *width = w;
    *height = h;
    // The size is already reported, so a blanked screen still gives a black picture of the usual
    // dimensions, border included.
    if (!vga::screen_on()) {
        std::memset(pixels, 0, sizeof(uint32_t) * size_t(w) * size_t(h));
        return;
    }
    // The overscan register names a DAC entry directly, without going through the palette
    // registers.
    uint32_t border = vga::dac_rgb(a, a.attr[0x11]);
    // Fills the whole buffer, which must hold w * h pixels; the renderers then overwrite only the
    // inner part.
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
