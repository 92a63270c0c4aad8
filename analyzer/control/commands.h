// The analyzer's key commands: every key word but Esc, at most one per frame.
#pragma once

#include "analyzer/analyzer_state.h"

// How the main loop goes on after a command: with the next frame (N), or with plane 0
// selected for writing first (P).
enum CommandAnswer { kNextFrame, kSelectPlaneFirst };
CommandAnswer handle_command(AnalyzerState& s, uint16_t key);
