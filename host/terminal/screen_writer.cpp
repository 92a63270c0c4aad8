#include "host/terminal/screen_writer.h"

#include <cstdio>

#include "host/common/cp437.h"

namespace {

// The adapter's colour numbers (blue is 1, red 4) as ANSI colour numbers (red 1, blue 4).
constexpr int kAnsiOfColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void append_attribute(ScreenWriter& w, uint8_t attr, bool monochrome) {
    const TerminalCaps& c = w.caps;
    w.out += c.attributes_off;
    if ((attr & 0x80) != 0)
        w.out += c.blink;
    if (monochrome || c.colours < 8) {
        // Without colours, what stands on a background (a window, the monochrome adapter's
        // reverse video 70h) is reverse video, and what stands on black inside it (a value
        // field, the chosen item) is not, so the choice shows where colours cannot show it.
        // Foreground 1 on black is underlined, bit 3 bright.
        if ((attr & 0x70) != 0)
            w.out += c.reverse;
        else if ((attr & 0x07) == 0x01)
            w.out += c.underline;
        if ((attr & 0x08) != 0)
            w.out += c.bold;
        return;
    }
    int fg = kAnsiOfColour[attr & 7];
    bool bright = (attr & 0x08) != 0;
    if (bright && c.colours >= 16)
        fg += 8;
    else if (bright)
        w.out += c.bold;
    w.out += c.foreground[fg];
    w.out += c.background[kAnsiOfColour[(attr >> 4) & 7]];
}

// Monochrome attributes that show nothing: black on black, with or without bright/blink.
bool invisible_on_monochrome(uint8_t attr) {
    return (attr & 0x77) == 0x00;
}

}  // namespace

std::string too_small_message(int columns, int rows) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Terminal too small.\r\nThe setup needs 80 x 25,\r\nthis one is %d x %d.\r\n"
                  "Please enlarge it.",
                  columns, rows);
    return text;
}

void screen_writer_invalidate(ScreenWriter& w) {
    w.valid = false;
}

void screen_writer_resize(ScreenWriter& w, int columns, int rows) {
    if (columns == w.columns && rows == w.rows)
        return;
    w.columns = columns;
    w.rows = rows;
    w.valid = false;
    w.too_small_shown = false;
}

void screen_writer_update(ScreenWriter& w, const uint16_t* cells, bool monochrome, int cursor_row,
                          int cursor_column) {
    const TerminalCaps& c = w.caps;
    if (!screen_fits(w)) {
        if (w.too_small_shown)
            return;
        w.out += c.attributes_off;
        w.out += c.clear_screen;
        w.out += too_small_message(w.columns, w.rows);
        w.too_small_shown = true;
        w.valid = false;
        return;
    }
    bool full = !w.valid;
    if (full) {
        w.out += c.attributes_off;
        w.out += c.clear_screen;
    }
    bool hidden = false;
    int at_row = -1, at_column = -1;  // where the terminal's cursor is after our last cell
    int attr_now = -1;
    for (int i = 0; i < kTextCells; ++i) {
        uint16_t word = cells[i];
        if (!full && w.shown[i] == word)
            continue;
        if (!hidden) {
            w.out += c.cursor_invisible;
            hidden = true;
        }
        int row = i / kTextColumns, column = i % kTextColumns;
        if (row != at_row || column != at_column)
            c.cursor_to(w.out, row, column);
        uint8_t attr = uint8_t(word >> 8);
        if (attr != attr_now) {
            append_attribute(w, attr, monochrome);
            attr_now = attr;
        }
        char glyph[4];
        uint8_t ch = uint8_t(word);
        int n = (monochrome || c.colours < 8) && invisible_on_monochrome(attr)
                    ? (glyph[0] = ' ', 1)
                    : utf8_encode(cp437_to_unicode(ch), glyph);
        w.out.append(glyph, size_t(n));
        w.shown[i] = word;
        at_row = row;
        at_column = column + 1;
        if (at_column == kTextColumns)
            at_row = -1;  // the terminal's cursor waits at the margin: place it afresh
    }
    w.valid = true;
    if (hidden || full || cursor_row != w.cursor_row || cursor_column != w.cursor_column) {
        w.cursor_row = cursor_row;
        w.cursor_column = cursor_column;
        w.out += c.attributes_off;
        if (cursor_row >= 0 && cursor_row < kTextRows && cursor_column >= 0 &&
            cursor_column < kTextColumns)
            c.cursor_to(w.out, cursor_row, cursor_column);
        w.out += c.cursor_visible;
    }
}
