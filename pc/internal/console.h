// The console of the C run-time as a record the machine owns: its text window, cursor
// and attribute, and whether output goes through the video BIOS.
#pragma once

#include <cstdint>

namespace pc {

struct Console {
    int columns = 80;
    int rows = 25;
    int x = 0;  // 0-based inside the window
    int y = 0;
    uint8_t attribute = 0x07;
    bool bios_output = false;
};

}  // namespace pc
