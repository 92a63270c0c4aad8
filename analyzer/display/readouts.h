// Rate readouts, frequency labels, bins on screen, and the frequency cursor.
#pragma once

#include "analyzer/analyzer_state.h"

void show_rate_readouts(AnalyzerState& s, int16_t bar_mode);
void show_frequency_labels(AnalyzerState& s, int16_t offset, int16_t bar_mode);
void show_cursor_frequency(AnalyzerState& s, uint16_t bin);
void draw_cursor_marker(AnalyzerState& s, int16_t x);
void clear_cursor_row(AnalyzerState& s);
void change_bar_mode(AnalyzerState& s, int16_t bar_mode);
// After the view went back to offset 0: a cursor outside the window is brought to the
// nearest bin inside it.
void keep_cursor_in_window(AnalyzerState& s);
// The scale-mode readout at (21, 29): "Shrinked " or "Expanded ".
void show_scale_mode(uint16_t scale_mode);
int16_t cursor_column(const AnalyzerState& s, int16_t bin);
// The lines-on-screen readout, 512 >> bar_mode left-aligned in three cells at (24, 25).
void show_bins_on_screen(int16_t bar_mode);
