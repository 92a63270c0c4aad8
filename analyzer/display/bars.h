// Spectrum bars written straight into plane 0.
#pragma once

#include "analyzer/analyzer_state.h"

// Draws slot p with the routine of the current bar mode; heights above 223 draw as 223.
void draw_bar(AnalyzerState& s, int16_t slot, int32_t height);
void draw_bar_1px(AnalyzerState& s, int16_t slot, int32_t height);
void draw_bar_2px(AnalyzerState& s, int16_t slot, int32_t height);
void draw_bar_4px(AnalyzerState& s, int16_t slot, int32_t height);
void draw_bar_8px(AnalyzerState& s, int16_t slot, int32_t height);
