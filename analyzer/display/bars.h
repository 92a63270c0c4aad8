// Spectrum bars written straight into plane 0.
#pragma once

#include "analyzer/analyzer_state.h"

// What the bars are drawn with: the plane memory, the bar width and the window's first bin.
struct BarView {
    pc::FarPtr frame_base;
    int16_t bar_mode;
    int16_t scroll_offset;
};
inline BarView bar_view_of(const AnalyzerState& s) {
    return BarView{s.frame_base, s.bar_mode, s.scroll_offset};
}

// Draws slot p with the routine of the view's bar mode; heights above 223 draw as 223.
void draw_bar(const BarView& view, int16_t slot, int32_t height);
void draw_bar_1px(const BarView& view, int16_t slot, int32_t height);
void draw_bar_2px(const BarView& view, int16_t slot, int32_t height);
void draw_bar_4px(const BarView& view, int16_t slot, int32_t height);
void draw_bar_8px(const BarView& view, int16_t slot, int32_t height);
