/*
 * Turns a pixel image or a grid of text words into escape sequences that repaint only the terminal
 * cells that changed. tty_picture_init prepares the chafa objects and the colour depth, and
 * tty_picture_resize sets the cell grid; both come before drawing. Each draw call fills p.next,
 * centred in the grid, and send_changes compares it with p.shown, appends the differences to the
 * caller's string and records them as shown. The caller therefore has to deliver that whole string
 * to the terminal, or p.shown no longer matches the screen.
 */
#include "host/tty/tty_picture.h"

#include <chafa.h>

#include <cstring>

#include "host/common/cp437.h"

namespace {

ChafaCanvasConfig* config_of(TtyPicture& p) {
    return static_cast<ChafaCanvasConfig*>(p.config);
}

ChafaCanvas* canvas_of(TtyPicture& p) {
    return static_cast<ChafaCanvas*>(p.canvas);
}

// Digits come out lowest first and are then written in reverse. The do-while makes 0 give one
// digit, and ten places hold the largest uint32_t, 4294967295.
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

// Appends only the parameters, without the leading escape or the final 'm', so that send_changes
// can join both colours in one sequence. The depth decides how colour is read: as foreground,
// truecolour 0xAA5500 gives 38;2;170;85;0, while colour 12 of 16 gives 90 + 4 = 94.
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
            if (colour < 8)
                append_number(out, (foreground ? 30 : 40) + colour);
            else
                append_number(out, (foreground ? 90 : 100) + (colour & 7));
            break;
    }
}

// Rows and columns count from 0 here but from 1 in the terminal, so the top left cell is sent as
// 1;1.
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
    if (!p.shown_valid) {
        out.append("\033[0m\033[2J");
        // Character 0 stands for unknown content. The text path turns code 0 into a space, so none
        // of its cells can match this and be skipped.
        for (int i = 0; i < p.columns * p.rows; ++i)
            p.shown[i] = TtyCell{0, 0, 0};
        p.shown_valid = true;
    }
    // Colours and cursor position are tracked within one call only. Starting unknown, the first
    // changed cell sends its position and background, and output written between calls cannot
    // mislead this one.
    bool fg_known = false, bg_known = false;
    uint32_t fg = 0, bg = 0;
    int cursor_row = -1, cursor_column = -1;
    for (int r = 0; r < p.rows; ++r) {
        for (int c = 0; c < p.columns; ++c) {
            TtyCell want = p.next[r * p.columns + c];
            // want is a copy, so p.next keeps its value. With the foreground set to 0, two blanks
            // on the same background compare equal whatever their foregrounds were.
            if (want.character == ' ')
                want.foreground = 0;  // a blank shows no foreground
            TtyCell& have = p.shown[r * p.columns + c];
            if (want.character == have.character && want.foreground == have.foreground &&
                want.background == have.background)
                continue;
            // Adjacent changed cells in a row need no cursor move, since writing one leaves the
            // cursor on the next. After the last column cursor_column equals p.columns, which no
            // cell has, so nothing depends on how the terminal wraps lines.
            if (r != cursor_row || c != cursor_column)
                cursor_to(out, r, c);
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
                if (fg_differs) {
                    fg = want.foreground;
                    fg_known = true;
                }
                // When only the foreground differed, bg already equals want.background and this
                // changes nothing.
                bg = want.background;
                bg_known = true;
            }
            char utf8[4];
            out.append(utf8, size_t(utf8_encode(want.character, utf8)));
            // have refers into p.shown, so this is where the cell is recorded as sent.
            have = want;
            cursor_row = r;
            cursor_column = c + 1;
        }
    }
}

// Both draw functions start from this, so cells outside the centred picture don't keep the
// previous frame's content.
void blank_next(TtyPicture& p) {
    for (int i = 0; i < p.columns * p.rows; ++i)
        p.next[i] = TtyCell{};
}

// Keeps the canvas between frames and replaces it only when the fitted size changes. Needs the
// config made by tty_picture_init.
void make_canvas(TtyPicture& p, int columns, int rows) {
    if (p.canvas != nullptr && columns == p.image_columns && rows == p.image_rows)
        return;
    if (p.canvas != nullptr)
        chafa_canvas_unref(canvas_of(p));
    chafa_canvas_config_set_geometry(config_of(p), columns, rows);
    p.canvas = chafa_canvas_new(config_of(p));
    p.image_columns = columns;
    p.image_rows = rows;
}

}  // namespace

uint32_t text_colour_rgb(int colour) {
    static constexpr uint32_t kColours[16] = {
        0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
        0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    return kColours[colour & 15];
}

// Picks the closer of the nearest colour cube entry and the nearest grey, by squared distance; a
// tie goes to the cube. 0xAA5500 is nearest to levels 175, 95, 0, so cube = 3 * 36 + 1 * 6 + 0 =
// 114 and the result is 130. For 0x555555 the cube's 95, 95, 95 is 300 away but grey level 88 only
// 27, which gives 232 + 8 = 240. Results lie in 16 to 255, clear of the first 16 entries, which
// terminals often let users redefine.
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
        cube = cube * 6 + best;
        int d = channel[i] - kLevels[best];
        distance += d * d;
    }
    int grey = (channel[0] + channel[1] + channel[2]) / 3;
    // Greys run from 8 to 238 in steps of 10; adding 5 rounds to the nearest step, and the ends
    // are clamped to 0 and 23.
    int step = grey < 8 ? 0 : grey > 238 ? 23 : (grey - 8 + 5) / 10;
    int level = 8 + 10 * step, grey_distance = 0;
    for (int c : channel)
        grey_distance += (c - level) * (c - level);
    return grey_distance < distance ? uint8_t(232 + step) : uint8_t(16 + cube);
}

// Overwrites the stored pointers without releasing them, so tty_picture_free has to come before a
// second call.
void tty_picture_init(TtyPicture& p, ColourDepth depth) {
    p.depth = depth;
    chafa_set_n_threads(1);
    ChafaSymbolMap* symbols = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(
        symbols,
        ChafaSymbolTags(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_HALF |
                        CHAFA_SYMBOL_TAG_QUAD | CHAFA_SYMBOL_TAG_SEXTANT));
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_symbol_map(config, symbols);
    chafa_canvas_config_set_canvas_mode(
        config, depth == ColourDepth::truecolour   ? CHAFA_CANVAS_MODE_TRUECOLOR
                : depth == ColourDepth::indexed256 ? CHAFA_CANVAS_MODE_INDEXED_240
                                                   : CHAFA_CANVAS_MODE_INDEXED_16);
    chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
    // Without dithering a flat area stays flat, so more of its cells reduce to spaces and match
    // what is already shown.
    chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
    chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
    chafa_canvas_config_set_work_factor(config, 0.2f);
    p.config = config;
    p.symbols = symbols;
    p.canvas = nullptr;
}

// Clears the pointers afterwards, so a repeated call does nothing.
void tty_picture_free(TtyPicture& p) {
    if (p.canvas != nullptr)
        chafa_canvas_unref(canvas_of(p));
    if (p.config != nullptr)
        chafa_canvas_config_unref(config_of(p));
    if (p.symbols != nullptr)
        chafa_symbol_map_unref(static_cast<ChafaSymbolMap*>(p.symbols));
    p.canvas = p.config = p.symbols = nullptr;
}

// Clamps the grid to 1 up to the maximum on each axis. An unknown cell size counts as 1 by 2,
// since only the proportion matters to tty_picture_fit. Clearing shown_valid makes the next draw
// erase the screen and send the whole grid; the canvas is left for make_canvas to replace if
// needed.
void tty_picture_resize(TtyPicture& p, int columns, int rows, int cell_width, int cell_height) {
    p.columns = columns < 1                         ? 1
                : columns > TtyPicture::kMaxColumns ? TtyPicture::kMaxColumns
                                                    : columns;
    p.rows = rows < 1 ? 1 : rows > TtyPicture::kMaxRows ? TtyPicture::kMaxRows : rows;
    p.cell_width = cell_width > 0 ? cell_width : 1;
    p.cell_height = cell_height > 0 ? cell_height : 2;
    p.shown_valid = false;
}

void tty_picture_fit(const TtyPicture& p, int* left, int* top, int* columns, int* rows) {
    // columns * cell_width : rows * cell_height = 4 : 3
    int h = p.rows;
    // Tries the full height first; adding half the divisor rounds to nearest. With 80 by 25 cells
    // of 8 by 16 pixels, w = (1600 + 12) / 24 = 67, leaving left = 6 and top = 0.
    int w = (4 * h * p.cell_height + 3 * p.cell_width / 2) / (3 * p.cell_width);
    // Too wide, so the width is the limit and the height follows from it. With 40 columns instead,
    // w = 40 and h = (960 + 32) / 64 = 15, so top = 5.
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
    int left, top, columns, rows;
    tty_picture_fit(p, &left, &top, &columns, &rows);
    make_canvas(p, columns, rows);
    p.image_left = left;
    p.image_top = top;
    // stride counts pixels, not bytes. Rows are packed together in p.rgba, which has to hold width
    // * height pixels, and the top byte is set to make each one opaque.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            p.rgba[y * width + x] = pixels[y * stride + x] | 0xFF000000u;
    }
    chafa_canvas_draw_all_pixels(canvas_of(p), CHAFA_PIXEL_BGRA8_UNASSOCIATED,
                                 reinterpret_cast<const guint8*>(p.rgba), width, height, width * 4);
    blank_next(p);
    ChafaCanvas* canvas = canvas_of(p);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            TtyCell& cell = p.next[(top + r) * p.columns + left + c];
            gint fg = 0, bg = 0;
            chafa_canvas_get_colors_at(canvas, c, r, &fg, &bg);
            cell.character = chafa_canvas_get_char_at(canvas, c, r);
            // Chafa reports a transparent colour as -1, which becomes 0 here.
            cell.foreground = fg < 0 ? 0u : uint32_t(fg);
            cell.background = bg < 0 ? 0u : uint32_t(bg);
            if (cell.foreground == cell.background)
                cell.character = ' ';  // one colour: a space is the same and cheaper
        }
    }
    send_changes(p, out);
}

void tty_picture_text(TtyPicture& p, const uint16_t* cells, int columns, int rows,
                      std::string& out) {
    // The text attribute has blue in bit 0 and red in bit 2, the terminal's numbering the reverse,
    // so 1 and 4 swap, as do 3 and 6.
    static constexpr uint8_t kAnsiOfText[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    blank_next(p);
    int left = (p.columns - columns) / 2, top = (p.rows - rows) / 2;
    if (left < 0 || top < 0)
        return;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            uint16_t word = cells[r * columns + c];
            int attribute = word >> 8;
            // The background takes three bits, so the attribute's top bit is ignored. Word 0x1E41
            // is 'A' with foreground 14 on background 1: 0xFFFF55 on 0x0000AA in truecolour, or 3
            // + 8 = 11 on 4 with 16 colours, sent as 93 and 44.
            int fg = attribute & 15, bg = (attribute >> 4) & 7;
            TtyCell& cell = p.next[(top + r) * p.columns + left + c];
            uint32_t code = cp437_to_unicode(uint8_t(word));
            cell.character = code == 0 ? ' ' : code;
            switch (p.depth) {
                case ColourDepth::truecolour:
                    cell.foreground = text_colour_rgb(fg);
                    cell.background = text_colour_rgb(bg);
                    break;
                case ColourDepth::indexed256:
                    cell.foreground = nearest_palette256(text_colour_rgb(fg));
                    cell.background = nearest_palette256(text_colour_rgb(bg));
                    break;
                case ColourDepth::indexed16:
                    cell.foreground = kAnsiOfText[fg & 7] + (fg & 8);
                    cell.background = kAnsiOfText[bg];
                    break;
            }
        }
    }
    send_changes(p, out);
}
