// The analyzer's entry and the first half of its start-up.
#pragma once

#include "analyzer/analyzer_state.h"

// The program-wide state of the analyzer.
AnalyzerState& analyzer_state();

// The entry: reads CONFIG.OSC, loads the help page, routes console text through the BIOS,
// derives the rate and goes on with the card bring-up.  Ends through pc::dos_exit.
void vantori_main();

// The first half alone (steps up to the derived rate), for the program and its tests.
void startup_configure(AnalyzerState& s);

// The rate of a time constant: 1000000 / (256 - tc), clamped to 8000..45454 Hz.
int32_t derive_sample_rate(int32_t time_constant);

// The second half: card bring-up and hand-over to the main loop (which does not return).
void card_bring_up(AnalyzerState& s);
// The card bring-up without the hand-over: returns once the card is ready.
void card_bring_up_steps(AnalyzerState& s);
