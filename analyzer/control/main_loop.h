// The analyzer's main loop and its exit sequence.
#pragma once

#include "analyzer/analyzer_state.h"

// The values the loop starts from: transform length, angle step and stage count; the view at
// bin 1 of offset 0 in bar mode 0; spectrum and trace on; Shrinked.
void apply_loop_start_values(AnalyzerState& s);
// Does not return: the program ends in the exit sequence.
[[noreturn]] void run_analyzer(AnalyzerState& s, int32_t sample_rate);
// The exit sequence: stops the card, frees the memory, restores text mode and the vectors,
// ends with the status (0 after Esc).
[[noreturn]] void exit_sequence(AnalyzerState& s, uint8_t status);
