// What the drawing benchmarks start from: the analyzer's screen as the main loop leaves it
// before its first frame, on the scripted host (virtual clock), the plane of the bars
// selected.
#pragma once

#include "analyzer/analyzer_state.h"

// The machine reset and the static screen drawn; the analyzer's state, for the bars.
AnalyzerState& analyzer_screen();
