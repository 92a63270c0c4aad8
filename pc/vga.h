// The VGA adapter of the machine: planes behind A0000h, sequencer, graphics controller,
// attribute controller, DAC, text modes; and its picture as RGB for hosts and tests.
#pragma once

#include <cstdint>

namespace pc {

// Largest picture the renderer produces, border included.
constexpr int kVgaMaxWidth = 800;
constexpr int kVgaMaxHeight = 600;

// Renders what the screen shows now (graphics or text, through palette registers and DAC,
// with the border colour around it) as 0x00RRGGBB pixels, row after row.  blink_on says
// which half of the blink cycle to show.
void vga_render(uint32_t* pixels, int* width, int* height, bool blink_on);
// A counter that changes whenever anything visible may have changed.
uint64_t vga_change_count();

}  // namespace pc
