// The oscilloscope trace: one screen row per sample into s.trace.current.
#pragma once

#include "analyzer/analyzer_state.h"

int16_t capture_trace(AnalyzerState& s, int16_t count, int16_t level_offset);
