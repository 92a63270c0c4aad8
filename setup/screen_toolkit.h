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
