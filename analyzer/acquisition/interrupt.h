// The card's interrupt line: hook, unhook and the handler.
#pragma once

#include "analyzer/analyzer_state.h"

// The mask register of the first interrupt controller, and the vector of its line 0.
constexpr uint16_t kPic1MaskPort = 0x21;
constexpr uint16_t kPic1FirstVector = 8;

void install_interrupt_handler(AnalyzerState& s);
void remove_interrupt_handler(AnalyzerState& s);
// Entered through the vector; ctx is the AnalyzerState.
void sound_interrupt_handler(void* ctx);
