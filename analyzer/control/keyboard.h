// The analyzer's keyboard: key words through the BIOS keyboard service.
#pragma once

#include <cstdint>

// The key word of Esc, which leaves the help page and ends the program.
constexpr uint16_t kKeyEsc = 0x011B;

namespace analyzer {
// Waits for a key and returns its key word (int 16h AH=00h).
uint16_t read_key();
// True while a key is waiting to be read.
bool key_waiting();
}  // namespace analyzer
