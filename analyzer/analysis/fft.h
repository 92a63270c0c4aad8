// The 1024-point transform of the sample buffer, in place, output in bit-reversed order.
#pragma once

#include "analyzer/analyzer_state.h"

// The number of transform stages of a length: the integer part of log10(n) / log10(2).
int16_t fft_stage_count_of(int16_t n);
// The angle between neighbouring twiddle factors of a length: 2 pi / n.
double fft_angle_step_of(int16_t n);
// The transform of the `length` samples at `samples` less dc_mean, into `out` indexes 0 to
// length - 1; stage_count and angle_step are those of the length.  The samples are read in
// place.
void fft_transform(pc::FarPtr samples, int16_t dc_mean, int16_t length, int16_t stage_count,
                   double angle_step, FftWorkspace& out);
// a (0 to length - 1) with its stage_count low bits in reverse order.
int16_t bit_reverse(int16_t a, int16_t length, int16_t stage_count);
