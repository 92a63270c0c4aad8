// Stand-in for the display's draw_bar: records the bars it is handed.
#include "analyzer/display/bars.h"
#include "tests/analysis/analysis_fixture.h"

std::vector<DrawnBar>& drawn_bars() {
    static std::vector<DrawnBar> bars;
    return bars;
}

void draw_bar(const BarView&, int16_t slot, int32_t height) {
    drawn_bars().push_back({slot, height});
}
