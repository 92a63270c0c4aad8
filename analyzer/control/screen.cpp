#include "analyzer/control/screen.h"

#include <cmath>

int16_t fft_stage_count_of(int16_t n) {
    return int16_t(std::log10(double(n)) / std::log10(2.0));
}

// The window's bounds for cursor_bin - scroll_offset: 1 to 512 in bar mode 0, 0 to
// 512 >> mode in the wider modes (the upper end is one slot past the last bar).
void keep_cursor_in_window(AnalyzerState& s) {
    int lowest = s.bar_mode == kBarMode1px ? 1 : 0;
    int highest = 512 >> s.bar_mode;
    int rel = s.cursor_bin - s.scroll_offset;
    if (rel < lowest)
        s.cursor_bin = int16_t(s.scroll_offset + lowest);
    if (rel > highest)
        s.cursor_bin = int16_t(s.scroll_offset + highest);
}
