// The text-mode toolkit, cell by cell in the text memory of the current BIOS video mode.
#include "setup/screen_toolkit.h"

#include "pc/pc.h"

namespace {

// Draws frames, shadows, fills and text straight into text memory, and copies the whole screen out
// and back. Each drawing operation looks up the segment once through is_colour_display and hands
// it down. Frames, fills and shadows reach memory through cell_at, which drops cells off the
// screen, while write_text and the screen copies work on plain offsets. A window is a frame
// followed by its shadow, and the shadow changes cells already there, so whatever lies behind must
// be drawn first.
struct FrameChars {
    uint8_t top_left, horizontal, top_right, vertical, bottom_left, bottom_right, divider_left,
        divider_right;
};

constexpr FrameChars kDoubleLine{0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC, 0xCC, 0xB9};
constexpr FrameChars kSingleLine{0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9, 0xC3, 0xB4};

uint16_t screen_segment() {
    return is_colour_display() ? kColourTextSegment : kMonochromeTextSegment;
}

// The cell at (column, row) of the screen at segment; false for cells off the screen.
bool cell_at(uint16_t segment, int column, int row, pc::FarPtr* cell) {
    // Without this test column 81 would land in column 1 of the next row. The last cell, (80, 25),
    // is at 24 * 160 + 158 = 3998.
    if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows)
        return false;
    *cell = pc::FarPtr{segment, uint16_t((row - 1) * 160 + (column - 1) * 2)};
    return true;
}

// The word is attribute plus character, so callers pass attributes with a zero low byte; anything
// there would alter the character.
void put(uint16_t segment, int column, int row, uint16_t word) {
    pc::FarPtr cell;
    if (cell_at(segment, column, row, &cell))
        pc::poke(cell, word);
}

void draw_frame(const FrameChars& ch, uint8_t left, uint8_t top, uint8_t right, uint8_t bottom,
                uint8_t divider_row, uint16_t attr) {
    uint16_t seg = screen_segment();
    put(seg, left, top, uint16_t(attr + ch.top_left));
    for (int c = left + 1; c <= right - 1; ++c)
        put(seg, c, top, uint16_t(attr + ch.horizontal));
    for (int c = left + 1; c <= right - 1; ++c)
        put(seg, c, bottom, uint16_t(attr + ch.horizontal));
    put(seg, right, top, uint16_t(attr + ch.top_right));
    if (bottom - top >= 2) {
        for (int r = top + 1; r <= bottom - 1; ++r) {
            put(seg, left, r, uint16_t(attr + ch.vertical));
            put(seg, right, r, uint16_t(attr + ch.vertical));
        }
    }
    put(seg, left, bottom, uint16_t(attr + ch.bottom_left));
    put(seg, right, bottom, uint16_t(attr + ch.bottom_right));
    // Drawn after the sides, so that the two junction characters replace the vertical line. A
    // divider row of 0, or one on or outside the top and bottom edges, draws nothing.
    if (divider_row != 0 && top < divider_row && divider_row < bottom) {
        put(seg, left, divider_row, uint16_t(attr + ch.divider_left));
        for (int c = left + 1; c <= right - 1; ++c)
            put(seg, c, divider_row, uint16_t(attr + ch.horizontal));
        put(seg, right, divider_row, uint16_t(attr + ch.divider_right));
    }
}

// Only the attribute byte is replaced, 1F41h becoming 0741h, so shading a cell twice does no harm.
void shade(uint16_t segment, int column, int row) {
    pc::FarPtr cell;
    if (cell_at(segment, column, row, &cell))
        pc::poke(cell, uint16_t((pc::peek(cell) & 0x00FF) + 0x0700));
}

}  // namespace

bool is_colour_display() {
    pc::Regs r;
    r.ax = kVideoGetMode;
    pc::int86(kVideoInterrupt, r);
    return r.al() != kMonochromeTextMode;
}

void draw_double_frame(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom,
                       uint8_t divider_row, uint16_t attr) {
    draw_frame(kDoubleLine, left, top, right, bottom, divider_row, attr);
}

void draw_single_frame(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom,
                       uint8_t divider_row, uint16_t attr) {
    draw_frame(kSingleLine, left, top, right, bottom, divider_row, attr);
}

void draw_double_window(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom,
                        uint8_t divider_row, uint16_t attr) {
    draw_double_frame(left, top, right, bottom, divider_row, attr);
    cast_shadow(left, top, right, bottom);
}

void draw_single_window(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom,
                        uint8_t divider_row, uint16_t attr) {
    draw_single_frame(left, top, right, bottom, divider_row, attr);
    cast_shadow(left, top, right, bottom);
}

void cast_shadow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
    uint16_t seg = screen_segment();
    // For a box from (15, 7) to (65, 11) this strip is row 12, columns 17 to 67; the loop below
    // adds columns 66 and 67 in rows 8 to 12, meeting it in the corner.
    for (int c = left + 2; c <= right + 2; ++c)
        shade(seg, c, bottom + 1);
    for (int r = top + 1; r <= bottom + 1; ++r) {
        shade(seg, right + 1, r);
        shade(seg, right + 2, r);
    }
}

void fill_rect(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint16_t cell) {
    uint16_t seg = screen_segment();
    // Both edges are included. The int counters can pass 255, where a uint8_t counter would wrap
    // and never end the loop.
    for (int r = top; r <= bottom; ++r) {
        for (int c = left; c <= right; ++c)
            put(seg, c, r, cell);
    }
}

void write_text(uint8_t column, uint8_t row, const char* text, uint16_t attr) {
    uint16_t seg = screen_segment();
    // Consecutive cells: the offset runs on past the end of a row into the next one.
    int offset = (row - 1) * 160 + (column - 1) * 2;
    for (int i = 0; i < 255 && text[i] != 0; ++i, offset += 2) {
        // Skips the character but still moves the offset on, so the rest of the text keeps its
        // place.
        if (offset < 0 || offset + 1 >= kScreenImageBytes)
            continue;
        pc::FarPtr cell{seg, uint16_t(offset)};
        // Without the cast a character above 7Fh could be negative where char is signed, and would
        // then lower the attribute.
        uint8_t ch = uint8_t(text[i]);
        // Attribute FC00h over a cell of 7020h writes 7C00h + ch: the background 7 stays and only
        // the foreground changes.
        if (attr >= kKeepBackground)
            pc::poke(cell, uint16_t((pc::peek(cell) & 0xF000) + (attr & 0x0FFF) + ch));
        else
            pc::poke(cell, uint16_t(attr + ch));
    }
}

void save_screen(ScreenImage& image) {
    uint16_t seg = screen_segment();
    for (int i = 0; i < kScreenImageBytes; ++i)
        image.bytes[i] = pc::peekb(pc::FarPtr{seg, uint16_t(i)});
}

// The image must have been filled by save_screen first. The cursor is not part of it, so
// quit_setup puts that back separately.
void restore_screen(const ScreenImage& image) {
    uint16_t seg = screen_segment();
    for (int i = 0; i < kScreenImageBytes; ++i)
        pc::pokeb(pc::FarPtr{seg, uint16_t(i)}, image.bytes[i]);
}
