// The analyzer's entry and the first half of its start-up.
#pragma once

#include "analyzer/analyzer_state.h"

// The program-wide state of the analyzer.
AnalyzerState& analyzer_state();

// The entry: hooks the break, reads CONFIG.OSC, loads the help page, routes console text
// through the BIOS, derives the rate and goes on with the card bring-up.  Ends through
// pc::dos_exit.
void vantori_main();

// The first half alone (steps up to the derived rate), for the program and its tests.
void startup_configure(AnalyzerState& s);

// The start values of the palette levels (10 and 224) and of the help page's flag.
void apply_startup_levels(AnalyzerState& s);

// The rate of a time constant: 1000000 / (256 - tc), clamped to 8000..45454 Hz.
int32_t derive_sample_rate(int32_t time_constant);

// The second half: card bring-up and hand-over to the main loop (which does not return).
void card_bring_up(AnalyzerState& s);
// The mixer's start setting as the bring-up stores it: CD and line at 170, microphone at 7,
// the line input selected.
void apply_mixer_start_levels(AnalyzerState& s);
// The values the screen derives from sample_rate: the sample period in 100 ns and the
// frequency label table.
void apply_rate_values(AnalyzerState& s);
// The card bring-up without the hand-over: returns once the card is ready.
void card_bring_up_steps(AnalyzerState& s);
