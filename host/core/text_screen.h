// The emulated PC's text screen as the faces and the exit text read it: the cells of the
// text mode the BIOS data area names, and what is left on it when the program ends.
#pragma once

#include <cstdint>

// The largest text screen read: 132 columns, 60 rows.
constexpr int kMostTextColumns = 132;
constexpr int kMostTextRows = 60;

// Whether the screen is in a text mode (0 to 3, or 7 on a monochrome adapter).
bool text_mode_shown();
// The text screen's character/attribute words (character low, attribute high) into cells,
// row after row, and its size; false in a graphics mode or for a size beyond the largest.
bool read_text_screen(uint16_t cells[kMostTextColumns * kMostTextRows], int* columns, int* rows);
// What the program leaves on its text screen stays there, as on a DOS screen: the
// non-blank rows go to standard output, trailing blanks dropped, as UTF-8.  Nothing in a
// graphics mode.
void print_text_screen();
