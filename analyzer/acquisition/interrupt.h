// The card's interrupt line: hook, unhook and the handler.
#pragma once

#include "analyzer/analyzer_state.h"

void install_interrupt_handler(AnalyzerState& s);
void remove_interrupt_handler(AnalyzerState& s);
// Entered through the vector; ctx is the AnalyzerState.
void sound_interrupt_handler(void* ctx);
