// The emulated screen's graphics picture as terminal cells: drawn with Unicode block symbols
// (sextants, quadrants, half blocks) in the terminal's colours, or in the terminal's pixels
// (sixel, kitty).  The picture keeps the 4:3 shape of a monitor and fills the
// terminal as far as it can; the rest stays black.
//
// The cells the terminal shows are kept, so that each update sends only the cells that
// changed: a cursor move where the next changed cell is not the one after the last, and
// colours only where they differ from the last cell sent.  The image is kept too: only the
// cells whose pixels changed are converted again, in strips of cells side by side.
#pragma once

#include <cstdint>
#include <string>

enum class ColourDepth : uint8_t { truecolour, indexed256, indexed16 };
// Block symbols in cells, or pixels: sixel images or the kitty graphics protocol.
enum class PictureKind : uint8_t { symbols, sixel, kitty };

struct TtyCell {
    uint32_t character = ' ';
    uint32_t foreground = 0;  // 0xRRGGBB, or a palette index in the indexed depths
    uint32_t background = 0;
};

struct TtyPicture {
    static constexpr int kMaxColumns = 480;
    static constexpr int kMaxRows = 240;
    ColourDepth depth = ColourDepth::truecolour;
    PictureKind kind = PictureKind::symbols;
    int columns = 0, rows = 0;            // the terminal's cells (at most the maxima)
    int cell_width = 1, cell_height = 2;  // a cell's shape (pixels or proportion)
    bool shown_valid = false;             // false: the screen is cleared before the next update
    static constexpr int kStripCells = 128;
    static constexpr int kShortStripCells = 16;
    // The image's place in cells and the size of the pixels it was converted from; its
    // cells stand in next while image_valid.
    int image_left = 0, image_top = 0, image_columns = 0, image_rows = 0;
    int image_width = 0, image_height = 0;
    bool image_valid = false;
    void* config = nullptr;  // the symbol converter's settings and canvases (libchafa)
    void* strip = nullptr;
    void* short_strip = nullptr;
    void* symbols = nullptr;
    void* pixel_config = nullptr;  // sixel or kitty
    void* term_info = nullptr;
    bool pixels_shown = false;  // an image in pixels is on the screen
    int kitty_bands = 0;        // bands sent over the last whole picture
    TtyCell shown[kMaxColumns * kMaxRows];
    TtyCell next[kMaxColumns * kMaxRows];
    uint32_t previous[800 * 600];  // the pixels of the image converted last
    uint16_t column_of_x[800];
    uint16_t row_of_y[600];
    uint16_t x_of_column[kMaxColumns + 1];
    uint16_t y_of_row[kMaxRows + 1];
    uint8_t dirty[kMaxColumns * kMaxRows];
    int dirty_cells[kMaxColumns * kMaxRows];
    uint32_t strip_pixels[kStripCells * 8 * 8];  // 8 x 8 pixels a cell, side by side
    int strip_cells[kStripCells];                // the image cell of each, and its slot
    int strip_slots[kStripCells];
    int strip_count = 0;
    // Cells converted before, by their 8 x 8 pixels: the screen's few colours and shapes
    // come again and again.
    static constexpr int kRememberedBlocks = 4096;
    struct Block {
        uint32_t pixels[64];
        TtyCell cell;
        bool used;
    };
    Block remembered[kRememberedBlocks];
    int converted_cells = 0;  // cells converted by the last update (for measurements)
};

// The converter for the colour depth (and the kind of pixels, when not symbols).
void tty_picture_init(TtyPicture& p, ColourDepth depth, PictureKind kind = PictureKind::symbols);
void tty_picture_free(TtyPicture& p);
// The terminal's size in cells and the shape of a cell (in pixels where the terminal tells
// them, else 1 x 2): the next update clears the screen and draws everything.
void tty_picture_resize(TtyPicture& p, int columns, int rows, int cell_width, int cell_height);
// The place of a 4:3 image of the largest size that fits the terminal, centred.
void tty_picture_fit(const TtyPicture& p, int* left, int* top, int* columns, int* rows);

// An image of 0x00RRGGBB pixels (width x height, rows stride pixels apart) as symbols; the
// bytes that bring the terminal from what it shows to it are appended to out.
void tty_picture_image(TtyPicture& p, const uint32_t* pixels, int width, int height, int stride,
                       std::string& out);
// The same in the terminal's pixels (sixel, kitty): the band of cell rows whose pixels
// changed goes out as one image placed over the last one's.  Kitty's bands are deleted
// with a whole picture every so often.
void tty_picture_pixels(TtyPicture& p, const uint32_t* pixels, int width, int height, int stride,
                        std::string& out);
// The bytes that take every image in pixels off the screen (and out of the terminal's
// memory); empty for symbols.
const char* tty_picture_clear_images(PictureKind kind);

// The nearest of the 256-colour palette's 6 x 6 x 6 cube and grey ramp to an RGB colour,
// and the nearest of the 16 colours as terminals show them by default.
uint8_t nearest_palette256(uint32_t rgb);
uint8_t nearest_palette16(uint32_t rgb);
