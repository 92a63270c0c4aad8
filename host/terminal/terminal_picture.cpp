/*
 * Turns pixel images into terminal escape text, either as coloured block characters or as sixel or
 * kitty images, appended to a string the caller writes out. For characters, an image is laid out
 * on the cell grid, compared with the previous one, and its changed cells are looked up by their
 * pixels or converted in strips by Chafa; the cells that differ from what the terminal shows are
 * then sent. For pixel images, the band of rows that changed is sent. Both paths share the layout
 * tables and the copy of the last image, so a resize invalidates them for both. A picture is
 * initialised first, then given its size, then fed images.
 */
#include "host/terminal/terminal_picture.h"

#include <chafa.h>

#include <cstring>

#include "host/core/cp437.h"

namespace {

// Counts kitty images since the last full one. The image that brings the count to 64 is sent whole
// after the others are deleted, so no more than 64 lie on top of each other.
constexpr int kKittyBandsKept = 64;

ChafaCanvasConfig* config_of(TtyPicture& p) {
    return static_cast<ChafaCanvasConfig*>(p.config);
}

// Digits come out lowest first and are appended backwards: 205 is stored as 5, 0, 2. Ten places
// hold the largest 32-bit value, and the do loop makes zero give one digit.
void append_number(std::string& out, uint32_t n) {
    char digits[10];
    int count = 0;
    do {
        digits[count++] = char('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (count > 0)
        out.push_back(digits[--count]);
}

// Appends only the parameters. The caller adds the escape start and the final m, so a foreground
// and a background can share one sequence. The colour is RGB for truecolour and a palette number
// for the indexed depths.
void append_colour(std::string& out, ColourDepth depth, bool foreground, uint32_t colour) {
    switch (depth) {
        case ColourDepth::truecolour:
            out.append(foreground ? "38;2;" : "48;2;");
            append_number(out, (colour >> 16) & 0xFF);
            out.push_back(';');
            append_number(out, (colour >> 8) & 0xFF);
            out.push_back(';');
            append_number(out, colour & 0xFF);
            break;
        case ColourDepth::indexed256:
            out.append(foreground ? "38;5;" : "48;5;");
            append_number(out, colour & 0xFF);
            break;
        case ColourDepth::indexed16:
            // Numbers 0 to 7 use the codes from 30 or 40, the bright ones 8 to 15 those from 90 or
            // 100: foreground 12 gives 90 + 4 = 94.
            if (colour < 8)
                append_number(out, (foreground ? 30 : 40) + colour);
            else
                append_number(out, (foreground ? 90 : 100) + (colour & 7));
            break;
    }
}

// Takes positions counted from 0; the terminal counts from 1, so row 0, column 0 is sent as 1;1.
void cursor_to(std::string& out, int row, int column) {
    out.append("\033[");
    append_number(out, uint32_t(row + 1));
    out.push_back(';');
    append_number(out, uint32_t(column + 1));
    out.push_back('H');
}

// Sends the cells of next that differ from shown and takes them as shown.  After a clear
// nothing is known of the screen (its background is the terminal's own): every cell goes.
void send_changes(TtyPicture& p, std::string& out) {
    // Cells cannot be updated over an image, so the image is removed and the cells are declared
    // unknown, which leads to the clear below. The order matters: shown_valid has to be false
    // before it is tested.
    if (p.pixels_shown) {
        out.append(tty_picture_clear_images(p.kind));
        p.pixels_shown = false;
        p.shown_valid = false;
    }
    if (!p.shown_valid) {
        out.append("\033[0m\033[2J");
        // Character 0 marks a cell as unknown. A wanted cell with any other character differs from
        // it and is therefore sent.
        for (int i = 0; i < p.columns * p.rows; ++i)
            p.shown[i] = TtyCell{0, 0, 0};
        p.shown_valid = true;
    }
    // The colours in force are not carried over from an earlier call. The first cell sent states
    // its background, and also its foreground unless it is a blank.
    bool fg_known = false, bg_known = false;
    uint32_t fg = 0, bg = 0;
    int cursor_row = -1, cursor_column = -1;
    for (int r = 0; r < p.rows; ++r) {
        for (int c = 0; c < p.columns; ++c) {
            TtyCell want = p.next[r * p.columns + c];
            if (want.character == ' ')
                want.foreground = 0;  // a blank shows no foreground
            TtyCell& have = p.shown[r * p.columns + c];
            if (want.character == have.character && want.foreground == have.foreground &&
                want.background == have.background)
                continue;
            if (r == cursor_row && c > cursor_column) {
                // A short gap of unchanged cells in the current colours is sent again, a
                // longer one stepped over.
                int gap = c - cursor_column;
                // Stepping takes at least four bytes, so up to three cells may be repeated
                // instead. With the cursor at column 5 and the next change at column 8, the cells
                // 5, 6 and 7 are candidates.
                bool resend = gap <= 3 && fg_known && bg_known;
                for (int k = cursor_column; resend && k < c; ++k) {
                    // A repeated cell must look the same in the colours now in force: its
                    // background has to match, its foreground only if it is not a blank. One cell
                    // that fails makes the whole gap a step.
                    const TtyCell& g = p.shown[r * p.columns + k];
                    resend = g.background == bg && (g.character == ' ' || g.foreground == fg);
                }
                if (resend) {
                    for (int k = cursor_column; k < c; ++k) {
                        char utf8[4];
                        out.append(utf8,
                                   size_t(utf8_encode(p.shown[r * p.columns + k].character, utf8)));
                    }
                } else {
                    out.append("\033[");
                    append_number(out, uint32_t(gap));
                    out.push_back('C');
                }
            } else if (r == cursor_row + 1 && c == 0) {
                out.append("\r\n");
            } else if (r != cursor_row || c != cursor_column) {
                cursor_to(out, r, c);
            }
            bool fg_differs = want.character != ' ' && (!fg_known || want.foreground != fg);
            bool bg_differs = !bg_known || want.background != bg;
            if (fg_differs || bg_differs) {
                out.append("\033[");
                if (fg_differs)
                    append_colour(out, p.depth, true, want.foreground);
                if (fg_differs && bg_differs)
                    out.push_back(';');
                if (bg_differs)
                    append_colour(out, p.depth, false, want.background);
                out.push_back('m');
                // A blank leaves the recorded foreground alone because none was sent for it. A red
                // letter, a blank and another red letter therefore need the red only once.
                if (fg_differs) {
                    fg = want.foreground;
                    fg_known = true;
                }
                bg = want.background;
                bg_known = true;
            }
            char utf8[4];
            out.append(utf8, size_t(utf8_encode(want.character, utf8)));
            have = want;
            // After the last column cursor_column equals p.columns, beyond the cells of the row,
            // so the next row is reached by an explicit movement and not by the terminal's own
            // wrapping.
            cursor_row = r;
            cursor_column = c + 1;
        }
    }
}

// Needed on a new layout: conversion writes only cells inside the image, so the margins would
// otherwise keep parts of the old picture.
void blank_next(TtyPicture& p) {
    for (int i = 0; i < p.columns * p.rows; ++i)
        p.next[i] = TtyCell{};
}

// The canvas takes its own copy of the configuration, so one configuration can serve strips of
// different widths. The caller owns the canvas; tty_picture_free releases both strips.
ChafaCanvas* strip_canvas(TtyPicture& p, int cells) {
    chafa_canvas_config_set_geometry(config_of(p), cells, 1);
    return chafa_canvas_new(config_of(p));
}

// The image's layout in cells and pixels; false when it is the one of the last image.
bool lay_out(TtyPicture& p, int width, int height) {
    int left, top, columns, rows;
    tty_picture_fit(p, &left, &top, &columns, &rows);
    // The tables below depend only on these values, so they stay valid while none changes.
    // image_valid is false after a resize or initialisation, which forces a new layout.
    if (p.image_valid && left == p.image_left && top == p.image_top && columns == p.image_columns &&
        rows == p.image_rows && width == p.image_width && height == p.image_height)
        return false;
    p.image_left = left;
    p.image_top = top;
    p.image_columns = columns;
    p.image_rows = rows;
    p.image_width = width;
    p.image_height = height;
    // One entry more than there are columns, so that a cell's width is the difference of two
    // neighbours. The division spreads the remainder: 320 pixels over 100 columns start at 0, 3,
    // 6, 9, 12, 16, giving widths of 3 and sometimes 4.
    for (int c = 0; c <= columns; ++c)
        p.x_of_column[c] = uint16_t(c * width / columns);
    for (int r = 0; r <= rows; ++r)
        p.y_of_row[r] = uint16_t(r * height / rows);
    // The inverse table, from a pixel to its cell, lets mark_dirty find the cell of a changed
    // pixel without dividing.
    for (int c = 0; c < columns; ++c) {
        for (int x = p.x_of_column[c]; x < p.x_of_column[c + 1]; ++x)
            p.column_of_x[x] = uint16_t(c);
    }
    for (int r = 0; r < rows; ++r) {
        for (int y = p.y_of_row[r]; y < p.y_of_row[r + 1]; ++y)
            p.row_of_y[y] = uint16_t(r);
    }
    return true;
}

// Marks the cells whose pixels differ from the last image's; all of them after a new
// layout.  The image is taken as the last one.
int mark_dirty(TtyPicture& p, const uint32_t* pixels, int stride, bool all) {
    const int columns = p.image_columns, rows = p.image_rows;
    std::memset(p.dirty, all ? 1 : 0, size_t(columns * rows));
    for (int y = 0; y < p.image_height; ++y) {
        const uint32_t* row = pixels + y * stride;
        uint32_t* before = p.previous + y * p.image_width;
        // Unchanged rows are skipped with one comparison. After a new layout the old copy may have
        // had another width, so the rows are gone through to bring it up to date.
        if (!all && std::memcmp(row, before, sizeof(uint32_t) * size_t(p.image_width)) == 0)
            continue;
        uint8_t* dirty_row = p.dirty + p.row_of_y[y] * columns;
        for (int x = 0; x < p.image_width; ++x) {
            if (row[x] != before[x]) {
                dirty_row[p.column_of_x[x]] = 1;
                before[x] = row[x];
            }
        }
    }
    // The list holds cell numbers within the image, row * columns + column, in reading order. They
    // do not include the image's offset on the screen.
    int count = 0;
    for (int i = 0; i < columns * rows; ++i) {
        if (p.dirty[i] != 0)
            p.dirty_cells[count++] = i;
    }
    return count;
}

// The converter gives the colours of its palette as RGB; the indexed depths send them by
// their number.
uint32_t colour_of(ColourDepth depth, uint32_t rgb) {
    switch (depth) {
        case ColourDepth::truecolour:
            return rgb;
        case ColourDepth::indexed256:
            return nearest_palette256(rgb);
        case ColourDepth::indexed16:
            return nearest_palette16(rgb);
    }
    return rgb;
}

// Converts the cells gathered in the strip through a canvas of the strip's size (short
// when few are waiting), puts them into next and remembers them.
void flush_strip(TtyPicture& p) {
    if (p.strip_count == 0)
        return;
    const bool short_one = p.strip_count <= TtyPicture::kShortStripCells;
    const int cells = short_one ? TtyPicture::kShortStripCells : TtyPicture::kStripCells;
    ChafaCanvas* canvas = static_cast<ChafaCanvas*>(short_one ? p.short_strip : p.strip);
    const int width = cells * 8;
    // The strip's blocks were written kStripCells * 8 pixels apart: close them up.
    if (short_one) {
        // Row 0 is already in place. Going downwards is required, as each row moves towards the
        // start and must not cover one still to be moved; a row may overlap its own target, hence
        // memmove.
        for (int y = 1; y < 8; ++y)
            std::memmove(p.strip_pixels + y * width,
                         p.strip_pixels + y * TtyPicture::kStripCells * 8,
                         sizeof(uint32_t) * size_t(width));
    }
    // Places past strip_count may hold pixels of an earlier strip. They become opaque black, and
    // the loop further down reads no result from them. This uses the closed-up width, so it must
    // follow the move.
    for (int y = 0; y < 8; ++y) {
        for (int x = p.strip_count * 8; x < width; ++x)
            p.strip_pixels[y * width + x] = 0xFF000000u;
    }
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_BGRA8_UNASSOCIATED,
                                 reinterpret_cast<const guint8*>(p.strip_pixels), width, 8,
                                 width * 4);
    for (int k = 0; k < p.strip_count; ++k) {
        // From a cell of the image to one of the screen: with 80 image columns, image_left 10 and
        // image_top 0, cell 165 is column 5 of row 2 and lands in screen column 15.
        int cell = p.strip_cells[k];
        int c = cell % p.image_columns, r = cell / p.image_columns;
        TtyCell& out = p.next[(p.image_top + r) * p.columns + p.image_left + c];
        gint fg = 0, bg = 0;
        chafa_canvas_get_colors_at(canvas, k, 0, &fg, &bg);
        out.character = chafa_canvas_get_char_at(canvas, k, 0);
        // The converter reports a transparent colour as a negative number; it is taken as black.
        out.foreground = colour_of(p.depth, fg < 0 ? 0u : uint32_t(fg));
        out.background = colour_of(p.depth, bg < 0 ? 0u : uint32_t(bg));
        // Compared after the conversion to palette numbers, since two different RGB colours can
        // end up as the same number.
        if (out.foreground == out.background)
            out.character = ' ';  // one colour: a space is the same and cheaper
        if (out.character == ' ')
            out.foreground = 0;
        // Two cells of one strip may share a slot. Results are stored in strip order, so the later
        // one stays, and it belongs to the pixels convert_cell stored last.
        TtyPicture::Block& b = p.remembered[p.strip_slots[k]];
        b.cell = out;
        b.used = true;
    }
    p.strip_count = 0;
}

// A dirty cell: its pixels sampled to the 8 x 8 the converter works with; the cell
// converted before for the same pixels, else a place in the strip.
void convert_cell(TtyPicture& p, const uint32_t* pixels, int stride, int cell) {
    int c = cell % p.image_columns, r = cell / p.image_columns;
    int x0 = p.x_of_column[c], w = p.x_of_column[c + 1] - x0;
    int y0 = p.y_of_row[r], h = p.y_of_row[r + 1] - y0;
    uint32_t block[64];
    uint32_t hash = 2166136261u;
    for (int y = 0; y < 8; ++y) {
        // Picks the nearest earlier source pixel: a cell 16 rows high gives rows 0, 2, 4 up to 14,
        // one of 4 rows gives each row twice. Alpha is set so that it affects neither the
        // comparison nor the conversion.
        const uint32_t* src = pixels + (y0 + y * h / 8) * stride + x0;
        for (int x = 0; x < 8; ++x) {
            uint32_t v = src[x * w / 8] | 0xFF000000u;
            block[y * 8 + x] = v;
            hash = (hash ^ v) * 16777619u;
        }
    }
    // The hash only chooses the slot; all 64 pixels are compared before a remembered cell is used.
    // A collision costs a conversion, not a wrong cell.
    int slot = int((hash ^ (hash >> 15)) % TtyPicture::kRememberedBlocks);
    TtyPicture::Block& b = p.remembered[slot];
    if (b.used && std::memcmp(b.pixels, block, sizeof block) == 0) {
        p.next[(p.image_top + r) * p.columns + p.image_left + c] = b.cell;
        return;
    }
    std::memcpy(b.pixels, block, sizeof block);
    b.used = false;  // until the strip is converted
    // There is always room here, because a strip that becomes full is flushed at the end of this
    // method.
    int k = p.strip_count++;
    for (int y = 0; y < 8; ++y)
        std::memcpy(p.strip_pixels + y * TtyPicture::kStripCells * 8 + k * 8, block + y * 8,
                    8 * sizeof(uint32_t));
    p.strip_cells[k] = cell;
    p.strip_slots[k] = slot;
    // Counts only cells given to the converter, not those found among the remembered ones.
    ++p.converted_cells;
    if (p.strip_count == TtyPicture::kStripCells)
        flush_strip(p);
}

}  // namespace

// Finds the nearest cube colour and the nearest grey and takes the closer, the cube on a tie. The
// result is 16 or above, so the first 16 colours, which users often redefine, are not used.
uint8_t nearest_palette256(uint32_t rgb) {
    static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    int channel[3] = {int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF)};
    int cube = 0, distance = 0;
    for (int i = 0; i < 3; ++i) {
        int best = 0;
        for (int l = 1; l < 6; ++l) {
            int d = channel[i] - kLevels[l], b = channel[i] - kLevels[best];
            if (d * d < b * b)
                best = l;
        }
        // The levels form a number in base 6. 0xFF8000 gives levels 5, 2 and 0, so 5 * 36 + 2 * 6
        // + 0 = 192, and the result is 16 + 192 = 208.
        cube = cube * 6 + best;
        int d = channel[i] - kLevels[best];
        distance += d * d;
    }
    int grey = (channel[0] + channel[1] + channel[2]) / 3;
    // The greys run from 8 to 238 in steps of 10, and the 5 rounds to the nearest. For 0x808080
    // the step is 125 / 10 = 12, level 128, an exact match, so 244 wins over the cube's 135.
    int step = grey < 8 ? 0 : grey > 238 ? 23 : (grey - 8 + 5) / 10;
    int level = 8 + 10 * step, grey_distance = 0;
    for (int c : channel)
        grey_distance += (c - level) * (c - level);
    return grey_distance < distance ? uint8_t(232 + step) : uint8_t(16 + cube);
}

uint8_t nearest_palette16(uint32_t rgb) {
    // The colours terminals show for the 16 numbers by default (xterm's).
    static constexpr uint32_t kColours[16] = {
        0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
        0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    // The start value exceeds the largest possible distance, 3 * 255 * 255 = 195075. On a tie the
    // lower number stays.
    int best = 0, best_distance = 1 << 30;
    for (int i = 0; i < 16; ++i) {
        int distance = 0;
        for (int shift : {16, 8, 0}) {
            int d = int((rgb >> shift) & 0xFF) - int((kColours[i] >> shift) & 0xFF);
            distance += d * d;
        }
        if (distance < best_distance) {
            best_distance = distance;
            best = i;
        }
    }
    return uint8_t(best);
}

void tty_picture_init(TtyPicture& p, ColourDepth depth, PictureKind kind) {
    p.depth = depth;
    p.kind = kind;
    // tty_picture_pixels uses both pixel_config and term_info, which are set only here, so it may
    // be called only for a kind other than symbols.
    if (kind != PictureKind::symbols) {
        ChafaCanvasConfig* pixel_config = chafa_canvas_config_new();
        chafa_canvas_config_set_pixel_mode(pixel_config, kind == PictureKind::sixel
                                                             ? CHAFA_PIXEL_MODE_SIXELS
                                                             : CHAFA_PIXEL_MODE_KITTY);
        chafa_canvas_config_set_canvas_mode(pixel_config, CHAFA_CANVAS_MODE_TRUECOLOR);
        chafa_canvas_config_set_dither_mode(pixel_config, CHAFA_DITHER_MODE_NONE);
        chafa_canvas_config_set_preprocessing_enabled(pixel_config, FALSE);
        p.pixel_config = pixel_config;
        // The sequences of every kind of image, whatever the terminal was taken for.
        p.term_info = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
    }
    p.pixels_shown = false;
    // This setting holds for the whole process, not just for this picture.
    chafa_set_n_threads(1);
    ChafaSymbolMap* symbols = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(
        symbols,
        ChafaSymbolTags(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_HALF |
                        CHAFA_SYMBOL_TAG_QUAD | CHAFA_SYMBOL_TAG_SEXTANT));
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_symbol_map(config, symbols);
    // The 240-colour mode leaves out the first 16 colours, in line with nearest_palette256, which
    // does not return them either.
    chafa_canvas_config_set_canvas_mode(
        config, depth == ColourDepth::truecolour   ? CHAFA_CANVAS_MODE_TRUECOLOR
                : depth == ColourDepth::indexed256 ? CHAFA_CANVAS_MODE_INDEXED_240
                                                   : CHAFA_CANVAS_MODE_INDEXED_16);
    chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
    chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
    chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
    chafa_canvas_config_set_work_factor(config, 0.2f);
    p.config = config;
    p.symbols = symbols;
    for (TtyPicture::Block& b : p.remembered)
        b.used = false;
    // Made last, since a canvas copies the configuration as it stands and later settings would not
    // reach it.
    p.strip = strip_canvas(p, TtyPicture::kStripCells);
    p.short_strip = strip_canvas(p, TtyPicture::kShortStripCells);
    p.image_valid = false;
}

void tty_picture_free(TtyPicture& p) {
    for (void* canvas : {p.strip, p.short_strip}) {
        if (canvas != nullptr)
            chafa_canvas_unref(static_cast<ChafaCanvas*>(canvas));
    }
    if (p.config != nullptr)
        chafa_canvas_config_unref(config_of(p));
    if (p.symbols != nullptr)
        chafa_symbol_map_unref(static_cast<ChafaSymbolMap*>(p.symbols));
    if (p.pixel_config != nullptr)
        chafa_canvas_config_unref(static_cast<ChafaCanvasConfig*>(p.pixel_config));
    if (p.term_info != nullptr)
        chafa_term_info_unref(static_cast<ChafaTermInfo*>(p.term_info));
    // With the pointers cleared, a second call releases nothing twice.
    p.strip = p.short_strip = p.config = p.symbols = p.pixel_config = p.term_info = nullptr;
}

void tty_picture_resize(TtyPicture& p, int columns, int rows, int cell_width, int cell_height) {
    p.columns = columns < 1                         ? 1
                : columns > TtyPicture::kMaxColumns ? TtyPicture::kMaxColumns
                                                    : columns;
    p.rows = rows < 1 ? 1 : rows > TtyPicture::kMaxRows ? TtyPicture::kMaxRows : rows;
    // An unknown cell size becomes 1 x 2, a cell twice as high as wide. tty_picture_pixels also
    // reads a width of 1 as unknown.
    p.cell_width = cell_width > 0 ? cell_width : 1;
    p.cell_height = cell_height > 0 ? cell_height : 2;
    // Makes the next image count as new: it is laid out again, and the screen is cleared and sent
    // in full.
    p.shown_valid = false;
    p.image_valid = false;
}

void tty_picture_fit(const TtyPicture& p, int* left, int* top, int* columns, int* rows) {
    // columns * cell_width : rows * cell_height = 4 : 3
    int h = p.rows;
    // Both divisions round to nearest. For 80 x 25 cells of 1 x 2, w = 201 / 3 = 67 and the left
    // margin is 6. With only 40 columns the width is the limit: h = 124 / 8 = 15 and the top
    // margin is 5.
    int w = (4 * h * p.cell_height + 3 * p.cell_width / 2) / (3 * p.cell_width);
    if (w > p.columns) {
        w = p.columns;
        h = (3 * w * p.cell_width + 2 * p.cell_height) / (4 * p.cell_height);
        if (h < 1)
            h = 1;
    }
    *columns = w;
    *rows = h;
    *left = (p.columns - w) / 2;
    *top = (p.rows - h) / 2;
}

void tty_picture_image(TtyPicture& p, const uint32_t* pixels, int width, int height, int stride,
                       std::string& out) {
    // An image outside 1 x 1 to 800 x 600 is ignored: nothing is appended and the last picture
    // stays the reference.
    if (width > 800 || height > 600 || width < 1 || height < 1)
        return;
    bool all = lay_out(p, width, height);
    if (all)
        blank_next(p);
    p.image_valid = true;
    int count = mark_dirty(p, pixels, stride, all);
    p.converted_cells = 0;
    p.strip_count = 0;
    for (int i = 0; i < count; ++i)
        convert_cell(p, pixels, stride, p.dirty_cells[i]);
    // The last strip is usually not full; without this its cells would be missing from next when
    // the changes are sent.
    flush_strip(p);
    send_changes(p, out);
}

const char* tty_picture_clear_images(PictureKind kind) {
    // Kitty keeps images apart from the text: delete them with their data.  Sixel pixels are
    // cells' contents, which clearing the screen takes away.
    return kind == PictureKind::kitty ? "\033_Ga=d,d=A\033\\" : "";
}

void tty_picture_pixels(TtyPicture& p, const uint32_t* pixels, int width, int height, int stride,
                        std::string& out) {
    if (width > 800 || height > 600 || width < 1 || height < 1)
        return;
    // The last row stays free: an image that reaches the bottom would scroll the screen.
    int rows_saved = p.rows;
    // lay_out fits the image to p.rows, so the count is lowered just for that call and restored at
    // once. A screen of one row keeps its row.
    p.rows = p.rows > 1 ? p.rows - 1 : 1;
    // lay_out stands first so that it runs even when no image is shown; the tables are needed
    // below in either case.
    bool all = lay_out(p, width, height) || !p.pixels_shown;
    p.rows = rows_saved;
    p.image_valid = true;
    int first_y = height, last_y = -1;
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = pixels + y * stride;
        uint32_t* before = p.previous + y * width;  // kept opaque, as the converter wants it
        bool changed = all;
        // Goes on after the first difference, because the whole row has to be stored for the next
        // comparison.
        for (int x = 0; x < width; ++x) {
            uint32_t v = row[x] | 0xFF000000u;
            changed = changed || before[x] != v;
            before[x] = v;
        }
        if (changed) {
            if (first_y > y)
                first_y = y;
            last_y = y;
        }
    }
    p.converted_cells = 0;
    if (last_y < 0)
        return;
    if (all) {
        // A new place (a resize) or the first image: the old ones go, black around it.
        out.append(tty_picture_clear_images(p.kind));
        out.append("\033[0;40m\033[2J");
        p.shown_valid = false;  // the cells are unknown under the image
        p.kitty_bands = 0;
    }
    if (p.kind == PictureKind::kitty && ++p.kitty_bands >= kKittyBandsKept) {
        // Kitty keeps every band it is sent, one over the other: now and then the whole
        // picture replaces them all.
        p.kitty_bands = 0;
        out.append(tty_picture_clear_images(p.kind));
        first_y = 0;
        last_y = height - 1;
    }
    // The band is widened to whole cell rows, as an image can only start at a cell. With 200 pixel
    // rows on 24 cell rows, changes in rows 20 to 27 touch cell rows 2 and 3, so pixels 16 to 32
    // are sent.
    int first_row = p.row_of_y[first_y], last_row = p.row_of_y[last_y];
    int y0 = p.y_of_row[first_row], y1 = p.y_of_row[last_row + 1];
    int band_rows = last_row - first_row + 1;
    ChafaCanvasConfig* config = static_cast<ChafaCanvasConfig*>(p.pixel_config);
    chafa_canvas_config_set_geometry(config, p.image_columns, band_rows);
    if (p.kind == PictureKind::kitty) {
        // Kitty scales an image to the cells it is placed on: it goes at about the screen's
        // own size, whatever the cells' pixels.
        chafa_canvas_config_set_cell_geometry(config,
                                              (width + p.image_columns - 1) / p.image_columns,
                                              (height + p.image_rows - 1) / p.image_rows);
    } else {
        chafa_canvas_config_set_cell_geometry(config, p.cell_width > 1 ? p.cell_width : 10,
                                              p.cell_width > 1 ? p.cell_height : 20);
    }
    // Created for each band because its height in cells varies.
    ChafaCanvas* canvas = chafa_canvas_new(config);
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_BGRA8_UNASSOCIATED,
                                 reinterpret_cast<const guint8*>(p.previous + y0 * width), width,
                                 y1 - y0, width * 4);
    GString* image = chafa_canvas_print(canvas, static_cast<ChafaTermInfo*>(p.term_info));
    // The image is drawn from the cursor, so the cursor goes to the first cell row of the band,
    // not of the picture.
    cursor_to(out, p.image_top + first_row, p.image_left);
    out.append(image->str, image->len);
    g_string_free(image, TRUE);
    chafa_canvas_unref(canvas);
    p.converted_cells = band_rows * p.image_columns;
    // Tells send_changes to remove the image before it draws cells, and the next call here that a
    // band is enough.
    p.pixels_shown = true;
}
