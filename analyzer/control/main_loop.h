// The analyzer's main loop and its exit sequence.
#pragma once

#include "analyzer/analyzer_state.h"

// Does not return: the program ends in the exit sequence.
[[noreturn]] void run_analyzer(AnalyzerState& s, int32_t sample_rate);
// The exit sequence: stops the card, frees the memory, restores text mode and the vectors,
// ends with the status (0 after Esc).
[[noreturn]] void exit_sequence(AnalyzerState& s, uint8_t status);
