// Console text output (the C run-time's console): 1-based column and row, text colour,
// formatted print, clear screen.  Characters go straight into text memory, or through the
// video BIOS (int 10h AH=02h, AH=09h) once that is switched on.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "pc/bios_data.h"

namespace pc {

constexpr int kTextModeC80 = 3;     // 80 x 25 colour
constexpr int kTextModeC4350 = 64;  // 80 x 50 colour (8 x 8 font)
void con_textmode(int mode);
void con_clrscr();
void con_gotoxy(int column, int row);
int con_wherex();
int con_wherey();
void con_textcolor(int colour);
void con_textattr(uint8_t attribute);
uint8_t con_attribute();
void con_set_bios_output(bool on);
void con_puts(const char* text);
void con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace pc
