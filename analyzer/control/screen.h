// Pieces of the analyzer screen's set-up shared by the main loop and the help screen.
#pragma once

#include "analyzer/analyzer_state.h"

// 80 x 50 text grid for the console, then mode 12h and the 8 x 8 graphics font.
void enter_graphics_screen(AnalyzerState& s);
// The number of transform stages of a length: the integer part of log10(n) / log10(2).
int16_t fft_stage_count_of(int16_t n);
// After the view went back to offset 0: a cursor outside the window is brought to the
// nearest bin inside it.
void keep_cursor_in_window(AnalyzerState& s);
