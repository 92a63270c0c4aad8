// The oscilloscope trace: one screen row per sample into the trace's current row.
#pragma once

#include "analyzer/analyzer_state.h"

// Rows (sample - level_offset) >> 1 of `count` samples from the `length` at `samples`, into
// trace.current; returns count.
int16_t capture_trace(pc::FarPtr samples, int16_t length, int16_t count, int16_t level_offset,
                      TraceBuffer& trace);
