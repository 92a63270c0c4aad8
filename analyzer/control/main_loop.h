// The analyzer's main loop, its key commands and the help screen.
#pragma once

#include "analyzer/analyzer_state.h"

// Does not return: the program ends in the exit sequence.
[[noreturn]] void run_analyzer(AnalyzerState& s, int32_t sample_rate);
uint16_t read_key();
bool key_waiting();

enum CommandAnswer { kNextFrame, kSelectPlaneFirst };  // N and P
CommandAnswer handle_command(AnalyzerState& s, uint16_t key);
void show_help(AnalyzerState& s, int16_t bar_mode);
// The exit sequence: stops the card, frees the memory, restores text mode and the vectors,
// ends with the status (0 after Esc).
[[noreturn]] void exit_sequence(AnalyzerState& s, uint8_t status);
