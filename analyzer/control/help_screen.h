// The help page and the analyzer screen rebuilt after it.
#pragma once

#include "analyzer/analyzer_state.h"

// Shows the page until Esc, then rebuilds the screen for bar mode `bar_mode`.
void show_help(AnalyzerState& s, int16_t bar_mode);
