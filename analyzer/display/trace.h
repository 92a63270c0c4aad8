// The oscilloscope trace drawn segment by segment into plane 0.
#pragma once

#include "analyzer/analyzer_state.h"

void draw_trace_segment(pc::FarPtr frame_base, int16_t x, int16_t a, int16_t b);
void erase_trace_segment(pc::FarPtr frame_base, int16_t x, int16_t a, int16_t b);
// Erases the previous trace and draws the current one, then keeps it as the previous.
void draw_trace(pc::FarPtr frame_base, TraceBuffer& trace);
