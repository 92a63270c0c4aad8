// The static analyzer screen: palette, title, grids, settings box, first readouts.
#pragma once

#include "analyzer/analyzer_state.h"

void draw_static_screen(AnalyzerState& s);
