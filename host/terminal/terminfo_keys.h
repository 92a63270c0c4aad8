// The keys a terminal's description names (cursor and editing keys, keypad Enter, F1 to
// F12), given to a key decoder as the BIOS key words they stand for.  The terminal face
// loads them after key_decoder_init, so that the terminal's own sequences win over the
// built-in common forms.
#pragma once

#include "host/terminal/key_decoder.h"

// Adds the key sequences of the terminal description loaded with terminfo_load.
void key_decoder_add_terminfo_keys(KeyDecoder& decoder);
