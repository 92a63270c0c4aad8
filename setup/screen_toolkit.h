// The setup program's text-mode toolkit: frames, windows with a drop shadow, fills, text
// and whole-screen copies, written cell by cell into the text memory of the adapter.
//
// Columns and rows count from 1.  Attribute words carry the attribute byte in their high
// byte; a cell drawn with character ch under attribute word a receives a + ch.  Nothing is
// kept between calls: every operation asks the BIOS for the video mode afresh.
#pragma once

#include <cstdint>

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenImageBytes = kScreenColumns * kScreenRows * 2;

// From this attribute word up, write_text keeps the background and blink bits on screen.
constexpr uint16_t kKeepBackground = 0xF000;

// Screen image: the 2000 cell words of the screen in screen order.
struct ScreenImage {
    uint8_t bytes[kScreenImageBytes];
};

// The video BIOS as the setup program calls it: int 10h with these AX values.
constexpr uint8_t kVideoInterrupt = 0x10;
constexpr uint16_t kVideoSetMode80x25 = 0x0003;  // colour text, 80 x 25
constexpr uint16_t kVideoSetCursor = 0x0200;     // BH page, DH row, DL column (0-based)
constexpr uint16_t kVideoReadCursor = 0x0300;    // BH page; answer in DH, DL
constexpr uint16_t kVideoGetMode = 0x0F00;       // answer: the mode in AL
// The monochrome text mode; the text memory of it and of the colour modes.
constexpr uint8_t kMonochromeTextMode = 7;
constexpr uint16_t kMonochromeTextSegment = 0xB000;
constexpr uint16_t kColourTextSegment = 0xB800;

// False in BIOS video mode 7 (monochrome text, memory at B000h), true otherwise (B800h).
bool is_colour_display();

void draw_double_frame(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom,
                       uint8_t divider_row, uint16_t attr);
void draw_single_frame(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom,
                       uint8_t divider_row, uint16_t attr);
// The frame, then its shadow; the inside is left as it is.
void draw_double_window(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom,
                        uint8_t divider_row, uint16_t attr);
void draw_single_window(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom,
                        uint8_t divider_row, uint16_t attr);
// The box moved two columns right and one row down, less the box: characters stay, the
// attribute becomes 07h.  Cells beyond the screen are skipped.
void cast_shadow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
void fill_rect(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint16_t cell);
// Up to 255 characters into consecutive cells (past column 80 it goes on in the next row).
void write_text(uint8_t column, uint8_t row, const char* text, uint16_t attr);

void save_screen(ScreenImage& image);
void restore_screen(const ScreenImage& image);
