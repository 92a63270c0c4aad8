// The 1024-point transform of the sample buffer, in place, output in bit-reversed order.
#pragma once

#include "analyzer/analyzer_state.h"

// The number of transform stages of a length: the integer part of log10(n) / log10(2).
int16_t fft_stage_count_of(int16_t n);
// Reads the SampleBuffer in place, writes s.fft indexes 0 to fft_length - 1.
void fft_transform(AnalyzerState& s);
// a (0 to fft_length - 1) with its fft_stage_count low bits in reverse order.
int16_t bit_reverse(const AnalyzerState& s, int16_t a);
