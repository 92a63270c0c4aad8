// The analyzer's main loop, its exit sequence and the break that can end the program at any
// time from its first step on.
#pragma once

#include "analyzer/analyzer_state.h"

// What the start-up has taken from the machine so far; the card bring-up notes each as it
// takes it.  A break before the main loop gives back exactly these.
struct StartupHoldings {
    bool sample_block;       // allocate_sample_buffer succeeded
    bool interrupt_handler;  // install_interrupt_handler ran
};
StartupHoldings& startup_holdings();

// The program's first step: hooks the break vector (23h) for the whole run, with nothing
// held yet.  A break (Ctrl-C, a closed window, a signal) before the main loop gives back
// what the start-up holds (interrupt vector and mask, sample memory) and ends with the
// status the host asked for; once the main loop has begun it ends through the exit sequence.
void hook_break(AnalyzerState& s);

// The values the loop starts from: transform length, angle step and stage count; the view at
// bin 1 of offset 0 in bar mode 0; spectrum and trace on; Shrinked.
void apply_loop_start_values(AnalyzerState& s);
// Does not return: the program ends in the exit sequence.
[[noreturn]] void run_analyzer(AnalyzerState& s, int32_t sample_rate);
// The exit sequence: stops the card, frees the memory, restores text mode and the vectors,
// ends with the status (0 after Esc).
[[noreturn]] void exit_sequence(AnalyzerState& s, uint8_t status);
