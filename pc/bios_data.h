// Fixed places of the PC's BIOS and video memory: the fields of the BIOS data area at
// 0040:0000 that the video BIOS keeps and the console reads, where text memory starts on
// the colour and the monochrome adapter, and the video modes this machine knows.
#pragma once

#include <cstdint>

namespace pc {

// BIOS data area fields (physical addresses).
constexpr uint32_t kBdaVideoMode = 0x449;     // byte: the current video mode
constexpr uint32_t kBdaColumns = 0x44A;       // word: text columns
constexpr uint32_t kBdaCursorPos = 0x450;     // word per page: column low, row high
constexpr uint32_t kBdaCursorShape = 0x460;   // word: start line high, end line low
constexpr uint32_t kBdaActivePage = 0x462;    // byte: the page shown
constexpr uint32_t kBdaRowsMinusOne = 0x484;  // byte: text rows - 1
constexpr uint32_t kBdaCellHeight = 0x485;    // word: scan lines per character

// Text memory: B8000h on a colour adapter (modes 3 and 12h), B0000h on a monochrome one.
constexpr uint32_t kTextMemoryColour = 0xB8000;
constexpr uint32_t kTextMemoryMono = 0xB0000;

// Video modes: 80 x 25 colour text, 80 x 25 monochrome text, 640 x 480 in 16 colours.
constexpr uint8_t kVideoModeColourText = 0x03;
constexpr uint8_t kVideoModeMonoText = 0x07;
constexpr uint8_t kVideoModeGraphics = 0x12;

}  // namespace pc
