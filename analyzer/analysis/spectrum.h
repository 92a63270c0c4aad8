// Bar heights from the transform, and the constant level the transform subtracts.
#pragma once

#include "analyzer/analyzer_state.h"

void compute_dc_mean(AnalyzerState& s);
// One height per bar slot on screen, handed to draw_bar.
void update_spectrum(AnalyzerState& s);
