#include "host/terminal/screen_writer.h"

#include <cstdio>

#include "host/core/cp437.h"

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

// Code page 437 glyphs that a VT100 line-drawing character stands for (all box lines,
// single or double, as the single lines), with an ASCII stand-in where the terminal lacks
// the character.
struct LineGlyph {
    uint8_t code;
    char vt100, ascii;
};
constexpr LineGlyph kLineGlyphs[] = {
    {0xC4, 'q', '-'}, {0xCD, 'q', '='},  {0xB3, 'x', '|'}, {0xBA, 'x', '|'}, {0xDA, 'l', '+'},
    {0xC9, 'l', '+'}, {0xD5, 'l', '+'},  {0xD6, 'l', '+'}, {0xBF, 'k', '+'}, {0xBB, 'k', '+'},
    {0xB8, 'k', '+'}, {0xB7, 'k', '+'},  {0xC0, 'm', '+'}, {0xC8, 'm', '+'}, {0xD4, 'm', '+'},
    {0xD3, 'm', '+'}, {0xD9, 'j', '+'},  {0xBC, 'j', '+'}, {0xBE, 'j', '+'}, {0xBD, 'j', '+'},
    {0xC3, 't', '+'}, {0xCC, 't', '+'},  {0xC6, 't', '+'}, {0xC7, 't', '+'}, {0xB4, 'u', '+'},
    {0xB9, 'u', '+'}, {0xB5, 'u', '+'},  {0xB6, 'u', '+'}, {0xC2, 'w', '+'}, {0xCB, 'w', '+'},
    {0xD1, 'w', '+'}, {0xD2, 'w', '+'},  {0xC1, 'v', '+'}, {0xCA, 'v', '+'}, {0xCF, 'v', '+'},
    {0xD0, 'v', '+'}, {0xC5, 'n', '+'},  {0xCE, 'n', '+'}, {0xD7, 'n', '+'}, {0xD8, 'n', '+'},
    {0xB0, 'a', '#'}, {0xB1, 'a', '#'},  {0xB2, 'a', '#'}, {0xDB, '0', '#'}, {0xDC, '0', '#'},
    {0xDF, '0', '#'}, {0xDD, '0', '#'},  {0xDE, '0', '#'}, {0xFE, '0', '#'}, {0x18, '-', '^'},
    {0x19, '.', 'v'}, {0x1A, '+', '>'},  {0x1B, ',', '<'}, {0x10, '+', '>'}, {0x11, ',', '<'},
    {0x1E, '-', '^'}, {0x1F, '.', 'v'},  {0x04, '`', '+'}, {0x07, '~', 'o'}, {0xF9, '~', '.'},
    {0xFA, '~', '.'}, {0xF8, 'f', '\''}, {0xF1, 'g', '#'}, {0xF3, 'y', '<'}, {0xF2, 'z', '>'},
    {0xE3, '{', '*'}, {0x9C, '}', 'L'},
};

// Appends the glyph of a character code for a terminal that is not UTF-8, switching its
// line-drawing set on or off as needed.
void append_glyph_without_utf8(ScreenWriter& w, uint8_t ch, bool& in_line_drawing) {
    const TerminalCaps& c = w.caps;
    char plain = 0, drawn = 0;
    uint32_t cp = cp437_to_unicode(ch);
    if (cp < 0x7F) {
        plain = char(cp);
    } else {
        for (const LineGlyph& g : kLineGlyphs) {
            if (g.code != ch)
                continue;
            char t = c.line_drawing[int(g.vt100)];
            if (t != 0 && !c.acs_on.empty())
                drawn = t;
            else
                plain = g.ascii;
            break;
        }
        if (drawn == 0 && plain == 0)
            plain = c.latin1 && cp < 0x100 ? char(cp) : '?';
    }
    if (drawn != 0) {
        if (!in_line_drawing)
            w.out += c.acs_on;
        in_line_drawing = true;
        w.out.push_back(drawn);
        return;
    }
    if (in_line_drawing)
        w.out += c.acs_off;
    in_line_drawing = false;
    w.out.push_back(plain);
}

// Monochrome attributes that show nothing: black on black, with or without bright/blink.
bool invisible_on_monochrome(uint8_t attr) {
    return (attr & 0x77) == 0x00;
}

}  // namespace

void set_line_drawing(TerminalCaps& caps, const std::string& acsc) {
    for (char& t : caps.line_drawing)
        t = 0;
    for (size_t i = 0; i + 1 < acsc.size(); i += 2) {
        uint8_t from = uint8_t(acsc[i]);
        if (from < 128)
            caps.line_drawing[from] = acsc[i + 1];
    }
}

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

void screen_writer_place(ScreenWriter& w, int columns, int rows, int left, int top) {
    if (columns * rows > kMostWriterCells)
        return;
    if (columns == w.screen_columns && rows == w.screen_rows && left == w.left && top == w.top)
        return;
    w.screen_columns = columns;
    w.screen_rows = rows;
    w.left = left;
    w.top = top;
    w.valid = false;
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
    bool in_line_drawing = false;  // attributes_off leaves the line-drawing set too
    const int columns = w.screen_columns;
    for (int i = 0; i < columns * w.screen_rows; ++i) {
        uint16_t word = cells[i];
        if (!full && w.shown[i] == word)
            continue;
        if (!hidden) {
            w.out += c.cursor_invisible;
            hidden = true;
        }
        int row = i / columns, column = i % columns;
        if (row != at_row || column != at_column)
            c.cursor_to(w.out, w.top + row, w.left + column);
        uint8_t attr = uint8_t(word >> 8);
        if (attr != attr_now) {
            if (in_line_drawing)
                w.out += c.acs_off;
            in_line_drawing = false;
            append_attribute(w, attr, monochrome);
            attr_now = attr;
        }
        uint8_t ch = uint8_t(word);
        if ((monochrome || c.colours < 8) && invisible_on_monochrome(attr))
            ch = ' ';
        if (c.utf8) {
            char glyph[4];
            int n = utf8_encode(cp437_to_unicode(ch), glyph);
            w.out.append(glyph, size_t(n));
        } else {
            append_glyph_without_utf8(w, ch, in_line_drawing);
        }
        w.shown[i] = word;
        at_row = row;
        at_column = column + 1;
        if (w.left + at_column == w.columns)
            at_row = -1;  // the terminal's cursor waits at the margin: place it afresh
    }
    if (in_line_drawing)
        w.out += c.acs_off;
    w.valid = true;
    if (hidden || full || cursor_row != w.cursor_row || cursor_column != w.cursor_column) {
        w.cursor_row = cursor_row;
        w.cursor_column = cursor_column;
        w.out += c.attributes_off;
        if (cursor_row >= 0 && cursor_row < w.screen_rows && cursor_column >= 0 &&
            cursor_column < columns) {
            c.cursor_to(w.out, w.top + cursor_row, w.left + cursor_column);
            w.out += c.cursor_visible;
        }
    }
}
