// The card's mixer: recorded input and its level, and their readout.
#pragma once

#include "analyzer/analyzer_state.h"

enum LevelDirection : int { kLevelDown = 0, kLevelUp = 1 };

void mixer_write(AnalyzerState& s, uint8_t reg, uint8_t value);
void mixer_select_input(AnalyzerState& s, uint8_t value);
void select_input_source(AnalyzerState& s, uint8_t source);
void step_input_level(AnalyzerState& s, int direction);
void show_input_readout(AnalyzerState& s);
