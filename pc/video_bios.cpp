// Video BIOS (int 10h): mode set, cursor, scrolling, character and pixel output, palette
// and DAC, fonts and screen refresh, for text modes 3 and 7 and graphics mode 12h.
#include <cstring>

#include "pc/internal/machine.h"
#include "pc/internal/vga_adapter.h"

namespace pc {
namespace {

using vga::Adapter;
using vga::adapter;

uint32_t text_base() {
    return adapter().mode == kVideoModeMonoText ? kTextMemoryMono : kTextMemoryColour;
}

int text_rows() {
    return mem_read8(kBdaRowsMinusOne) + 1;
}

uint32_t text_page_bytes() {
    return text_rows() <= 25 ? 0x1000 : 0x2000;
}

uint16_t cursor_of(uint8_t page) {
    return mem_read16(kBdaCursorPos + (page & 7) * 2u);
}

void set_crtc_cursor(uint8_t page) {
    if (page != mem_read8(kBdaActivePage))
        return;
    uint16_t pos = cursor_of(page);
    uint16_t at = uint16_t((pos >> 8) * mem_read16(kBdaColumns) + (pos & 0xFF));
    Adapter& a = adapter();
    a.crtc[vga::kCrtcCursorHigh] = uint8_t(at >> 8);
    a.crtc[vga::kCrtcCursorLow] = uint8_t(at);
    vga::touch();
}

// Scan lines of the cursor: values for an 8-line cell are stretched to a taller cell.
void set_cursor_lines(uint16_t shape) {
    Adapter& a = adapter();
    int first = (shape >> 8) & 0x1F, last = shape & 0x1F;
    int cell = a.text_cell_height;
    if (cell > 8 && first < 8 && last < 8) {
        first = first < 4 ? first : first + cell - 9;
        last = last < 4 ? last : last + cell - 9;
    }
    a.crtc[vga::kCrtcCursorStart] = uint8_t((shape >> 8 & vga::kCrtcCursorOff) | first);
    a.crtc[vga::kCrtcCursorEnd] = uint8_t(last);
    vga::touch();
}

// The BIOS's own pixel and character output leaves every plane enabled for writing.
void bios_planes_written() {
    adapter().seq[vga::kSeqMapMask] = vga::kMapMaskAllPlanes;
    vga::refresh_write_path(adapter());
    vga::touch();
}

void set_mode(uint8_t mode, bool clear) {
    Adapter& a = adapter();
    vga::load_mode_registers(mode);
    mem_write8(kBdaVideoMode, mode);
    mem_write16(kBdaColumns, 80);
    mem_write8(kBdaRowsMinusOne, mode == kVideoModeGraphics ? 29 : 24);
    mem_write16(kBdaCellHeight, 16);
    mem_write8(kBdaActivePage, 0);
    for (uint32_t page = 0; page < 8; ++page)
        mem_write16(kBdaCursorPos + page * 2, 0);
    mem_write16(kBdaCursorShape, 0x0607);
    set_cursor_lines(0x0607);
    if (clear) {
        if (mode == kVideoModeGraphics) {
            std::memset(a.planes, 0, sizeof a.planes);
        } else {
            uint8_t* text = ram() + text_base();
            for (uint32_t i = 0; i < 0x8000; i += 2) {
                text[i] = ' ';
                text[i + 1] = 0x07;
            }
        }
    }
    vga::touch();
}

// AH=00h: mode set (AL bit 7 keeps the screen's memory).
void svc_set_mode(Regs& r) {
    uint8_t mode = r.al() & 0x7F;
    if (mode != kVideoModeColourText && mode != kVideoModeMonoText && mode != kVideoModeGraphics)
        return;
    set_mode(mode, (r.al() & 0x80) == 0);
}

// AH=01h: cursor shape, CH first and CL last scan line (CH bit 5 hides it).
void svc_set_cursor_shape(Regs& r) {
    mem_write16(kBdaCursorShape, r.cx);
    set_cursor_lines(r.cx);
}

// AH=02h: cursor of page BH to row DH, column DL.
void svc_set_cursor(Regs& r) {
    if (r.bh() > 7)
        return;
    mem_write16(kBdaCursorPos + r.bh() * 2u, uint16_t((r.dh() << 8) | r.dl()));
    set_crtc_cursor(r.bh());
}

// AH=03h: cursor of page BH into DH, DL; CX the cursor shape.
void svc_get_cursor(Regs& r) {
    r.dx = cursor_of(r.bh());
    r.cx = mem_read16(kBdaCursorShape);
}

// Graphics cells are eight pixels wide and one font cell high.
void fill_graphics_cell_rows(int top_row, int bottom_row, int left, int right, uint8_t colour) {
    Adapter& a = adapter();
    int h = a.graphics_cell_height;
    for (int y = top_row * h; y < (bottom_row + 1) * h && y < vga::kGraphicsHeight; ++y) {
        for (int p = 0; p < 4; ++p) {
            uint8_t fill = (colour >> p) & 1 ? 0xFF : 0x00;
            std::memset(&a.planes[p][y * vga::kBytesPerRow + left], fill, size_t(right - left + 1));
        }
    }
}

// AH=06h (up) and AH=07h (down): scroll the window CH,CL to DH,DL by AL lines (0: clear)
// and fill the lines that come free with BH (attribute in text modes, colour in graphics).
void scroll(Regs& r, bool up) {
    Adapter& a = adapter();
    const bool graphics = a.mode == kVideoModeGraphics;
    const int rows = graphics ? vga::kGraphicsHeight / a.graphics_cell_height : text_rows();
    const int columns = mem_read16(kBdaColumns);
    int top = r.ch(), left = r.cl(), bottom = r.dh(), right = r.dl();
    if (bottom >= rows)
        bottom = rows - 1;
    if (right >= columns)
        right = columns - 1;
    if (top > bottom || left > right)
        return;
    int height = bottom - top + 1;
    int lines = r.al() == 0 || r.al() > height ? height : r.al();
    if (graphics) {
        int h = a.graphics_cell_height;
        int width = right - left + 1;
        for (int i = 0; i < (height - lines) * h; ++i) {
            int dst = up ? top * h + i : (bottom + 1) * h - 1 - i;
            int src = up ? dst + lines * h : dst - lines * h;
            for (int p = 0; p < 4; ++p) {
                std::memmove(&a.planes[p][dst * vga::kBytesPerRow + left],
                             &a.planes[p][src * vga::kBytesPerRow + left], size_t(width));
            }
        }
        if (up)
            fill_graphics_cell_rows(bottom - lines + 1, bottom, left, right, r.bh());
        else
            fill_graphics_cell_rows(top, top + lines - 1, left, right, r.bh());
        bios_planes_written();
        return;
    }
    uint8_t* text = ram() + text_base();
    auto cell = [&](int row, int col) { return text + (row * columns + col) * 2; };
    for (int i = 0; i < height - lines; ++i) {
        int dst = up ? top + i : bottom - i;
        int src = up ? dst + lines : dst - lines;
        std::memmove(cell(dst, left), cell(src, left), size_t(right - left + 1) * 2);
    }
    int first_free = up ? bottom - lines + 1 : top;
    for (int row = first_free; row < first_free + lines; ++row) {
        for (int col = left; col <= right; ++col) {
            cell(row, col)[0] = ' ';
            cell(row, col)[1] = r.bh();
        }
    }
    vga::touch();
}

void svc_scroll_up(Regs& r) {
    scroll(r, true);
}
void svc_scroll_down(Regs& r) {
    scroll(r, false);
}

// AH=08h: character and attribute at the cursor of page BH (text modes).
void svc_read_char(Regs& r) {
    if (adapter().mode == kVideoModeGraphics)
        return;
    uint16_t pos = cursor_of(r.bh());
    uint32_t at = text_base() + (r.bh() & 7) * text_page_bytes() +
                  ((pos >> 8) * mem_read16(kBdaColumns) + (pos & 0xFF)) * 2u;
    r.ax = mem_read16(at);
}

// Character output in mode 12h: the whole cell is replaced in all four planes, glyph pixels
// in the colour and the rest in colour 0; with bit 7 of the colour the glyph is combined
// by exclusive or instead and the rest of the cell stays.
void graphics_char(uint8_t ch, uint8_t colour, uint16_t count, uint16_t pos) {
    Adapter& a = adapter();
    const int h = a.graphics_cell_height;
    const uint8_t* glyph = a.graphics_font + ch * h;
    const int row = pos >> 8;
    const bool combine = (colour & 0x80) != 0;
    for (int col = pos & 0xFF; count > 0 && col < vga::kBytesPerRow; --count, ++col) {
        for (int line = 0; line < h; ++line) {
            int y = row * h + line;
            if (y >= vga::kGraphicsHeight)
                break;
            uint32_t off = uint32_t(y * vga::kBytesPerRow + col);
            for (int p = 0; p < 4; ++p) {
                uint8_t bits = (colour >> p) & 1 ? glyph[line] : 0;
                if (combine)
                    a.planes[p][off] ^= bits;
                else
                    a.planes[p][off] = bits;
            }
        }
    }
    bios_planes_written();
}

void text_chars(Regs& r, bool with_attribute) {
    uint16_t pos = cursor_of(r.bh());
    uint32_t page_bytes = text_page_bytes();
    uint32_t first = ((pos >> 8) * mem_read16(kBdaColumns) + (pos & 0xFF)) * 2u;
    uint8_t* page = ram() + text_base() + (r.bh() & 7) * page_bytes;
    for (uint32_t i = 0, at = first; i < r.cx && at + 1 < page_bytes; ++i, at += 2) {
        page[at] = r.al();
        if (with_attribute)
            page[at + 1] = r.bl();
    }
    vga::touch();
}

// AH=09h: character AL with attribute BL, CX times, at the cursor of page BH.
void svc_write_char_attr(Regs& r) {
    if (adapter().mode == kVideoModeGraphics)
        graphics_char(r.al(), r.bl(), r.cx, cursor_of(r.bh()));
    else
        text_chars(r, true);
}

// AH=0Ah: character only (in graphics mode in colour BL).
void svc_write_char(Regs& r) {
    if (adapter().mode == kVideoModeGraphics)
        graphics_char(r.al(), r.bl(), r.cx, cursor_of(r.bh()));
    else
        text_chars(r, false);
}

// AH=0Ch: pixel CX, DX in colour AL (bit 7: exclusive or), mode 12h.
void svc_write_dot(Regs& r) {
    Adapter& a = adapter();
    if (a.mode != kVideoModeGraphics || r.cx >= vga::kGraphicsWidth || r.dx >= vga::kGraphicsHeight)
        return;
    uint32_t off = uint32_t(r.dx * vga::kBytesPerRow + (r.cx >> 3));
    uint8_t bit = uint8_t(0x80 >> (r.cx & 7));
    uint8_t colour = r.al();
    for (int p = 0; p < 4; ++p) {
        uint8_t on = (colour >> p) & 1;
        if (colour & 0x80) {
            if (on)
                a.planes[p][off] ^= bit;
        } else if (on) {
            a.planes[p][off] |= bit;
        } else {
            a.planes[p][off] &= uint8_t(~bit);
        }
    }
    bios_planes_written();
}

// AH=0Dh: colour of pixel CX, DX into AL.
void svc_read_dot(Regs& r) {
    if (adapter().mode != kVideoModeGraphics || r.cx >= vga::kGraphicsWidth ||
        r.dx >= vga::kGraphicsHeight)
        return;
    r.set_al(vga::pixel_attribute(r.cx, r.dx));
}

// AH=0Fh: AL = mode, AH = columns, BH = page.
void svc_get_mode(Regs& r) {
    r.ax = uint16_t((mem_read16(kBdaColumns) << 8) | mem_read8(kBdaVideoMode));
    r.set_bh(mem_read8(kBdaActivePage));
}

// AH=10h: palette registers and DAC.
void svc_palette(Regs& r) {
    Adapter& a = adapter();
    switch (r.al()) {
        case 0x00:  // palette register BL := BH
            if (r.bl() < 16)
                a.attr[r.bl()] = r.bh();
            break;
        case 0x01:  // overscan := BH
            a.attr[vga::kAttrOverscan] = r.bh();
            break;
        case 0x02:  // 16 palette registers and overscan from ES:DX
            for (int i = 0; i < 17; ++i)
                a.attr[i == 16 ? vga::kAttrOverscan : i] =
                    mem_read8(FarPtr{r.es, uint16_t(r.dx + i)}.linear());
            break;
        case 0x03:  // BL 0: bright backgrounds, 1: blink
            a.attr[vga::kAttrModeControl] =
                uint8_t((a.attr[vga::kAttrModeControl] & ~vga::kAttrModeBlink) |
                        (r.bl() & 1 ? vga::kAttrModeBlink : 0));
            break;
        case 0x07:  // BH := palette register BL
            if (r.bl() < 16)
                r.set_bh(a.attr[r.bl()]);
            return;
        case 0x08:  // BH := overscan
            r.set_bh(a.attr[vga::kAttrOverscan]);
            return;
        case 0x10:  // DAC entry BX := DH, CH, CL
            a.dac[r.bx & 0xFF][0] = r.dh() & 0x3F;
            a.dac[r.bx & 0xFF][1] = r.ch() & 0x3F;
            a.dac[r.bx & 0xFF][2] = r.cl() & 0x3F;
            break;
        case 0x12:  // CX DAC entries from BX, three bytes each from ES:DX
            for (uint32_t i = 0; i < r.cx; ++i) {
                for (uint32_t c = 0; c < 3; ++c) {
                    uint16_t off = uint16_t(r.dx + i * 3 + c);
                    a.dac[(r.bx + i) & 0xFF][c] = mem_read8(FarPtr{r.es, off}.linear()) & 0x3F;
                }
            }
            break;
        case 0x15:  // DH, CH, CL := DAC entry BX
            r.set_dh(a.dac[r.bx & 0xFF][0]);
            r.set_ch(a.dac[r.bx & 0xFF][1]);
            r.set_cl(a.dac[r.bx & 0xFF][2]);
            return;
        case 0x17:  // CX DAC entries from BX to ES:DX
            for (uint32_t i = 0; i < r.cx; ++i) {
                for (uint32_t c = 0; c < 3; ++c) {
                    uint16_t off = uint16_t(r.dx + i * 3 + c);
                    mem_write8(FarPtr{r.es, off}.linear(), a.dac[(r.bx + i) & 0xFF][c]);
                }
            }
            return;
        default:
            return;
    }
    vga::touch();
}

void set_graphics_font(const uint8_t* font, int height, uint8_t rows_code, uint8_t dl) {
    Adapter& a = adapter();
    a.graphics_font = font;
    a.graphics_cell_height = height;
    int rows = rows_code == 1 ? 14 : rows_code == 2 ? 25 : rows_code == 3 ? 43 : dl;
    if (rows >= 1)
        mem_write8(kBdaRowsMinusOne, uint8_t(rows - 1));
    mem_write16(kBdaCellHeight, uint16_t(height));
}

void set_text_font(const uint8_t* font, int height) {
    Adapter& a = adapter();
    a.text_font = font;
    a.text_cell_height = height;
    a.crtc[vga::kCrtcMaxScanLine] = uint8_t(0x40 | (height - 1));
    a.crtc[vga::kCrtcUnderline] = a.mode == kVideoModeMonoText ? uint8_t(height - 3) : 0x1F;
    mem_write8(kBdaRowsMinusOne, uint8_t(vga::kTextScanLines / height - 1));
    mem_write16(kBdaCellHeight, uint16_t(height));
    set_cursor_lines(height == 8 ? 0x0607 : 0x0D0E);
    vga::touch();
}

// AH=11h: fonts.  12h/02h the 8 x 8 font and 14h/04h the 8 x 16 font into a text mode
// (the rows follow: 50 or 25); 23h/24h the 8 x 8 or 8 x 16 font for graphics modes, BL the
// rows (0: DL, 1: 14, 2: 25, 3: 43).
void svc_font(Regs& r) {
    const bool text = adapter().mode != kVideoModeGraphics;
    switch (r.al()) {
        case 0x02:
        case 0x12:
            if (text)
                set_text_font(vga::kFont8x8, 8);
            break;
        case 0x04:
        case 0x14:
            if (text)
                set_text_font(vga::kFont8x16, 16);
            break;
        case 0x23:
            set_graphics_font(vga::kFont8x8, 8, r.bl(), r.dl());
            break;
        case 0x24:
            set_graphics_font(vga::kFont8x16, 16, r.bl(), r.dl());
            break;
        default:
            break;
    }
}

// AH=12h: BL=36h screen refresh (AL 0 on, 1 off); BL=10h adapter information.
void svc_alternate(Regs& r) {
    Adapter& a = adapter();
    if (r.bl() == 0x36) {
        if (r.al() == 0)
            a.seq[vga::kSeqClockingMode] &= uint8_t(~vga::kClockingScreenOff);
        else if (r.al() == 1)
            a.seq[vga::kSeqClockingMode] |= vga::kClockingScreenOff;
        else
            return;
        r.set_al(0x12);
        vga::touch();
    } else if (r.bl() == 0x10) {
        r.set_bh(a.mode == kVideoModeMonoText ? 1 : 0);
        r.set_bl(3);
        r.cx = 0x0009;
    }
}

// AX=1A00h: display combination: a VGA with a colour (8) or monochrome (7) display.
void svc_display_combination(Regs& r) {
    if (r.al() != 0)
        return;
    r.set_al(0x1A);
    r.bx = machine_config().boot_video_mode == kVideoModeMonoText ? 0x0007 : 0x0008;
}

}  // namespace

void video_bios_boot(uint8_t mode) {
    set_mode(mode, true);
}

void attach_video_bios() {
    set_service(0x10, 0x00, svc_set_mode);
    set_service(0x10, 0x01, svc_set_cursor_shape);
    set_service(0x10, 0x02, svc_set_cursor);
    set_service(0x10, 0x03, svc_get_cursor);
    set_service(0x10, 0x06, svc_scroll_up);
    set_service(0x10, 0x07, svc_scroll_down);
    set_service(0x10, 0x08, svc_read_char);
    set_service(0x10, 0x09, svc_write_char_attr);
    set_service(0x10, 0x0A, svc_write_char);
    set_service(0x10, 0x0C, svc_write_dot);
    set_service(0x10, 0x0D, svc_read_dot);
    set_service(0x10, 0x0F, svc_get_mode);
    set_service(0x10, 0x10, svc_palette);
    set_service(0x10, 0x11, svc_font);
    set_service(0x10, 0x12, svc_alternate);
    set_service(0x10, 0x1A, svc_display_combination);
}

}  // namespace pc
