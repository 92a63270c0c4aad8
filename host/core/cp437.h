// Code page 437 as a Unicode device shows it: every character code as its Unicode equivalent,
// and the UTF-8 form of a code point.
#pragma once

#include <cstdint>

// The Unicode code point shown for a character code; code 0 shows as a blank.
uint32_t cp437_to_unicode(uint8_t code);
// Writes the UTF-8 form of a code point into out (room for 4 bytes); returns the length.
int utf8_encode(uint32_t code_point, char* out);
