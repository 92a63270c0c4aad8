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
// A counter of the program's writes to video memory, also those that change nothing: a
// loop that writes none draws nothing (a program that only waits for a key).
uint64_t vga_write_count();

// The picture line by line, for a host that scales and converts it itself.  Scan lines are
// those of the picture inside its border: 480 in graphics mode, 400 in text modes, each
// kVgaLineWidth pixels wide.
constexpr int kVgaLineWidth = 640;
constexpr int kVgaMaxLines = 480;
struct VgaPictureShape {
    int width = 0, height = 0;  // border included, as vga_render gives it
    int lines = 0;              // scan lines inside the border
    int border = 0;             // border width on every side
    bool screen_on = true;      // off: the whole picture is black
};
VgaPictureShape vga_picture_shape();
// The colours (0x00RRGGBB) the 16 attributes show now, and the border's.
struct VgaColours {
    uint32_t attribute[16];
    uint32_t border;
};
void vga_colours(VgaColours* colours);
// The attributes (0 to 15) of scan line y; false when the line shows the border colour
// instead (below the last whole text row).
bool vga_scan_line(int y, bool blink_on, uint8_t attributes[kVgaLineWidth]);
// Flags the scan lines written since the watcher's last call in changed (all kVgaMaxLines of
// them are set), and forgets them for that watcher.  True when everything may have changed
// (mode, registers, palette, border, BIOS output): the whole picture is due, border
// included.  Each watcher (kVgaShownWatcher: what a face shows; kVgaVideoWatcher: a
// video's frames) keeps its own record.
constexpr int kVgaShownWatcher = 0, kVgaVideoWatcher = 1, kVgaWatchers = 2;
bool vga_take_changed_lines(uint8_t changed[kVgaMaxLines], int watcher = kVgaShownWatcher);
// Whether anything shown depends on the blink phase (a text cursor or a blinking
// character on a text screen).
bool vga_blinks();
// Flags in lines the scan lines whose picture depends on the blink phase (those of the
// cursor's text row and of the rows with a blinking character); the others are left as
// they are.  False, with nothing flagged, when nothing blinks.
bool vga_blinking_lines(uint8_t lines[kVgaMaxLines]);

}  // namespace pc
