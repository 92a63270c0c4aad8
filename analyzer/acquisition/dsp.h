// The card's DSP: reset, command bytes, time constant, start-up check.
#pragma once

#include "analyzer/analyzer_state.h"

void dsp_reset(AnalyzerState& s);
void dsp_write(AnalyzerState& s, uint8_t value);
void dsp_set_time_constant(AnalyzerState& s, uint8_t time_constant);
// Ends the program with status 1 when the card does not answer its reset.
void dsp_init(AnalyzerState& s);
