// Shows a text screen of the emulated PC in a terminal (80 x 25 unless set otherwise, up to
// 132 x 60, at a place of the terminal's): keeps what the terminal shows and writes only the
// cells that changed since, with the attribute of each cell as the terminal's colours (or,
// on a terminal without colours, as reverse video for a background, underline, bold and
// blink).
#pragma once

#include <cstdint>
#include <string>

constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
constexpr int kTextCells = kTextColumns * kTextRows;
constexpr int kMostWriterCells = 132 * 60;

// The control strings of the terminal, from its description.  Empty when it lacks one.
struct TerminalCaps {
    // cursor_to(row, column) with both from 0, into out.
    void (*cursor_to)(std::string& out, int row, int column) = nullptr;
    std::string clear_screen, attributes_off, blink, bold, underline, reverse;
    std::string cursor_invisible, cursor_visible;
    std::string foreground[16];  // ANSI colour numbers
    std::string background[8];
    int colours = 0;  // what the terminal offers: 0 (none), 8, 16 or more
    // A terminal whose character set is not UTF-8 gets the frames, shades and arrows from
    // its own line-drawing set: acs_on/acs_off switch to and from it, line_drawing maps a
    // VT100 line-drawing character (q, x, l ...) to what this terminal takes for it (0:
    // none, the glyph's ASCII stand-in is used).  latin1: the other characters beyond ASCII
    // as ISO 8859-1 bytes where they exist there, else "?".
    bool utf8 = true;
    bool latin1 = false;
    std::string acs_on, acs_off;
    char line_drawing[128] = {};
};

// Fills caps.line_drawing from a terminfo acsc string (pairs of VT100 character and the
// terminal's character).
void set_line_drawing(TerminalCaps& caps, const std::string& acsc);

struct ScreenWriter {
    TerminalCaps caps;
    uint16_t shown[kMostWriterCells];  // cell words the terminal shows now
    bool valid = false;                // false: nothing known, everything is written next
    int columns = 0, rows = 0;         // terminal size
    // The text screen's size and the terminal cell of its top left corner.
    int screen_columns = kTextColumns, screen_rows = kTextRows;
    int left = 0, top = 0;
    bool too_small_shown = false;
    int cursor_row = -1, cursor_column = -1;  // where the cursor was left
    std::string out;
};

// True when the terminal has room for the whole text screen.
inline bool screen_fits(const ScreenWriter& w) {
    return w.columns >= w.left + w.screen_columns && w.rows >= w.top + w.screen_rows;
}

// The next update writes the whole screen (after a resize or on a fresh terminal).
void screen_writer_invalidate(ScreenWriter& w);
// The terminal's size changed.
void screen_writer_resize(ScreenWriter& w, int columns, int rows);
// The text screen is columns x rows (at most kMostWriterCells) from the terminal's cell
// (left, top) on: a new size or place writes everything at the next update.
void screen_writer_place(ScreenWriter& w, int columns, int rows, int left, int top);
// Appends to w.out what brings the terminal to the given cells, with the cursor at
// (cursor_row, cursor_column) from 0 when it is on screen.  monochrome: the cells are those
// of the monochrome adapter.  On a terminal too small for the screen, a message that says
// so instead.
void screen_writer_update(ScreenWriter& w, const uint16_t* cells, bool monochrome, int cursor_row,
                          int cursor_column);
// The message shown on a terminal that is too small.
std::string too_small_message(int columns, int rows);
