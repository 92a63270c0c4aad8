// Console text output of the C run-time: a text window with a cursor and a text
// attribute, written straight into text memory or through the video BIOS.  The console
// is a record of the machine.
#include <cstdarg>
#include <cstdio>

#include "pc/internal/machine.h"

namespace pc {
namespace {

Console& con() {
    return core::machine().console;
}

// The mode byte is read again on each call, so direct output follows a mode switch by itself. Any
// mode other than 07h uses the colour address.
uint32_t text_base() {
    return mem_read8(kBdaVideoMode) == kVideoModeMonoText ? kTextMemoryMono : kTextMemoryColour;
}

void bios_set_cursor(int x, int y) {
    Regs r;
    r.ax = 0x0200;
    r.bx = 0;
    r.dx = uint16_t((y << 8) | x);
    int86(0x10, r);
}

// Moves the whole window up one row and fills the bottom row with blanks in the current attribute.
// The BIOS path passes AL = 1 line and the corners in CX and DX, for 80 x 25 0000h and 184Fh.
void scroll_up() {
    if (con().bios_output) {
        Regs r;
        r.ax = 0x0601;
        r.bx = uint16_t(con().attribute << 8);
        r.cx = 0;
        r.dx = uint16_t(((con().rows - 1) << 8) | (con().columns - 1));
        int86(0x10, r);
        return;
    }
    uint32_t base = text_base();
    uint32_t row_bytes = uint32_t(con().columns) * 2;
    // The source lies one row above the target address, so copying upwards reads each byte before
    // it is overwritten.
    for (uint32_t i = 0; i < row_bytes * uint32_t(con().rows - 1); ++i) {
        mem_write8(base + i, mem_read8(base + row_bytes + i));
    }
    for (int c = 0; c < con().columns; ++c) {
        uint32_t at = base + row_bytes * uint32_t(con().rows - 1) + uint32_t(c) * 2;
        mem_write8(at, ' ');
        mem_write8(at + 1, con().attribute);
    }
}

// Only the row changes: a "\n" without "\r" goes on in the same column. At the bottom the row
// stays put and the text scrolls.
void new_line() {
    if (++con().y >= con().rows) {
        con().y = con().rows - 1;
        scroll_up();
    }
}

void put_char(char ch) {
    switch (ch) {
        case '\r':
            con().x = 0;
            return;
        case '\n':
            new_line();
            return;
        case '\a':
            return;
        // Backspace only moves the cursor; it erases nothing and stops at the left edge.
        case '\b':
            if (con().x > 0)
                --con().x;
            return;
        default:
            break;
    }
    if (con().bios_output) {
        // AH=09h writes at the BIOS cursor and does not advance it, so the cursor is set before
        // each character.
        bios_set_cursor(con().x, con().y);
        Regs r;
        r.ax = uint16_t(0x0900 | uint8_t(ch));
        r.bx = con().attribute;
        r.cx = 1;
        int86(0x10, r);
    } else {
        // Two bytes per cell, character then attribute: x = 5, y = 2 in 80 columns gives (2 * 80 +
        // 5) * 2 = 330 bytes from the base.
        uint32_t at =
            text_base() + (uint32_t(con().y) * uint32_t(con().columns) + uint32_t(con().x)) * 2;
        mem_write8(at, uint8_t(ch));
        mem_write8(at + 1, con().attribute);
    }
    // The wrap comes at once, not with the next character, so filling the bottom right cell
    // scrolls the window.
    if (++con().x >= con().columns) {
        con().x = 0;
        new_line();
    }
}

// Sizes out of range fall back to 80 x 25. Fields still zero do too: 0 columns, and 0 + 1 = 1 row,
// are both rejected.
void read_window_from_bios() {
    int columns = mem_read16(kBdaColumns);
    int rows = mem_read8(kBdaRowsMinusOne) + 1;
    con().columns = columns > 0 && columns <= 132 ? columns : 80;
    con().rows = rows > 1 && rows <= 60 ? rows : 25;
}

}  // namespace

namespace core {
void reset_console_state() {
    con() = Console{};
    read_window_from_bios();
}
}  // namespace core

// The window takes the size the video BIOS reports after the mode switch; it changes only
// here, as in the C run-time (a later graphics mode keeps the text grid).
void con_textmode(int mode) {
    // Mode 3 is set whatever the argument; only kTextModeC4350 then loads the 8 x 8 font. The
    // window is read after both calls, and the attribute is kept.
    Regs r;
    r.ax = 0x0003;
    int86(0x10, r);
    if (mode == kTextModeC4350) {
        Regs f;
        f.ax = 0x1112;
        f.bx = 0;
        int86(0x10, f);
    }
    read_window_from_bios();
    con().x = 0;
    con().y = 0;
}

void con_clrscr() {
    if (con().bios_output) {
        Regs r;
        r.ax = 0x0600;
        r.bx = uint16_t(con().attribute << 8);
        r.cx = 0;
        r.dx = uint16_t(((con().rows - 1) << 8) | (con().columns - 1));
        int86(0x10, r);
    } else {
        uint32_t base = text_base();
        for (int i = 0; i < con().columns * con().rows; ++i) {
            mem_write8(base + uint32_t(i) * 2, ' ');
            mem_write8(base + uint32_t(i) * 2 + 1, con().attribute);
        }
    }
    con().x = 0;
    con().y = 0;
    bios_set_cursor(0, 0);
}

// Takes 1-based positions and keeps 0-based ones. A position outside the window is ignored and the
// cursor stays.
void con_gotoxy(int column, int row) {
    if (column < 1 || row < 1 || column > con().columns || row > con().rows)
        return;
    con().x = column - 1;
    con().y = row - 1;
    bios_set_cursor(con().x, con().y);
}

int con_wherex() {
    return con().x + 1;
}
int con_wherey() {
    return con().y + 1;
}

// Keeps background bits 4 to 6 and takes the foreground and bit 7 from colour: attribute 1Fh with
// colour 0Eh becomes 1Eh.
void con_textcolor(int colour) {
    con().attribute = uint8_t((con().attribute & 0x70) | (colour & 0x8F));
}

void con_textattr(uint8_t attribute) {
    con().attribute = attribute;
}
uint8_t con_attribute() {
    return con().attribute;
}
void con_set_bios_output(bool on) {
    con().bios_output = on;
}

void con_puts(const char* text) {
    for (const char* p = text; *p != 0; ++p)
        put_char(*p);
    // Direct writes leave the BIOS cursor behind, so it is brought up to date once after the whole
    // text.
    bios_set_cursor(con().x, con().y);
}

void con_printf(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    // Text beyond 511 characters is cut off; the terminator is still written.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    con_puts(text);
}

}  // namespace pc
