// Bar heights from the transform, and the constant level the transform subtracts.
#pragma once

#include "analyzer/analyzer_state.h"
#include "analyzer/display/bars.h"

// The mean of the `length` samples at `samples`, truncated toward zero: the dc_mean.
int16_t compute_dc_mean(pc::FarPtr samples, int16_t length);
// One height per bar slot of the view, from the transform `fft` of a length with
// stage_count stages, in scale_mode; each is handed to draw_bar with the view.
void update_spectrum(const FftWorkspace& fft, int16_t length, int16_t stage_count,
                     uint16_t scale_mode, const BarView& view);
