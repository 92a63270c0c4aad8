// The setup program's variables and steps.  Every step runs on the one program-wide
// SetupState; the steps read the keyboard only through read_key and end the program only
// through quit_setup (or the run-time error of a failed write).
#pragma once

#include <cstdint>

#include "common/config_record.h"
#include "setup/screen_toolkit.h"

// The values the pickers start from, and so the record written when every one is accepted.
constexpr uint16_t kStartDmaChannel = 1;
constexpr uint16_t kStartIrqLine = 5;
constexpr uint16_t kStartIoBase = 0x220;
constexpr uint16_t kStartTimeConstant = 223;

struct SetupState {
    uint16_t language = 0;  // 0 English, 0xFFFF Italian (toggled by bitwise NOT)
    uint16_t dma_channel = kStartDmaChannel;
    uint16_t irq_line = kStartIrqLine;
    uint16_t io_base = kStartIoBase;
    uint16_t time_constant = kStartTimeConstant;
    uint16_t tag = kConfigTag;
    uint16_t checksum = 0;
    ScreenImage saved_screen{};
    uint8_t saved_cursor_column = 1;  // 1-based, as found at start
    uint8_t saved_cursor_row = 1;
};

SetupState& setup_state();

// Key words of the BIOS keyboard service that the steps act on.
constexpr uint16_t kKeyEsc = 0x011B;
constexpr uint16_t kKeyEnter = 0x1C0D;
constexpr uint16_t kKeySpace = 0x3920;
constexpr uint16_t kKeyUp = 0x4800;
constexpr uint16_t kKeyDown = 0x5000;
constexpr uint16_t kKeyF1 = 0x3B00;

namespace setup {
// Waits for a key through int 16h AH=00h.
uint16_t read_key();
}  // namespace setup
// Pause, start screen and cursor back, exit status 1.
[[noreturn]] void quit_setup();

void show_title();
void show_intro();
void pick_language();
void pick_dma_channel();
void pick_irq_line();
void pick_sample_rate();

// The I/O base step and its card probe.
struct DetectionResult {
    bool found = false;
    uint16_t base = 0;  // meaningful only when found
};
DetectionResult detect_sound_blaster();
uint8_t read_dsp_data(uint16_t base);
// Four upper-case hexadecimal digits and a terminating zero.
struct Hex4 {
    char text[5];
};
Hex4 format_hex4(uint16_t value);
void pick_io_base();

// Confirmation and CONFIG.OSC.
void confirm_and_save();
void save_configuration();
void show_write_error();
