// The key commands: every key word but Esc comes here, at most one per frame.
#include "analyzer/control/commands.h"

#include "analyzer/acquisition/mixer.h"
#include "analyzer/control/help_screen.h"
#include "analyzer/control/keyboard.h"
#include "analyzer/display/readouts.h"
#include "analyzer/display/video.h"
#include "pc/pc.h"

namespace {

// Turns one key word into a change of the analyzer state and refreshes the readouts, cursor marker
// or palette entry that depend on it. State is changed first, because the drawing helpers read the
// scroll offset, bar mode and cursor bin back from it. The answer tells the main loop whether to
// select plane 0 again before the next frame. Whole words are compared, scan code high and
// character low, so the letter commands match lower case only.
enum KeyWord : uint16_t {
    kKeyE = 0x1265,
    kKeyR = 0x1372,
    kKeyT = 0x1474,
    kKeyY = 0x1579,
    kKeyF = 0x2166,
    kKeyH = 0x2368,
    kKeyL = 0x266C,
    kKeyZ = 0x2C7A,
    kKeyX = 0x2D78,
    kKeyC = 0x2E63,
    kKeyM = 0x326D,
    kKeyF1 = 0x3B00,
    kKeyF2 = 0x3C00,
    kKeyF3 = 0x3D00,
    kKeyF4 = 0x3E00,
    kKeyF5 = 0x3F00,
    kKeyF6 = 0x4000,
    kKeyF7 = 0x4100,
    kKeyF8 = 0x4200,
    kKeyPadMinus = 0x4A2D,
    kKeyLeft = 0x4B00,
    kKeyRight = 0x4D00,
    kKeyPadPlus = 0x4E2B,
};

// The cursor's pixel offset in the window, in 16-bit arithmetic.
int16_t cursor_offset(const AnalyzerState& s) {
    return int16_t(int16_t(s.cursor_bin - s.scroll_offset) << s.bar_mode);
}

// The marker routine blanks just the byte on either side of the new one. That covers a one-bin
// step, at most 8 pixels; after a longer move or a scroll, clear_cursor_row has to come first.
void place_cursor(AnalyzerState& s) {
    draw_cursor_marker(s, cursor_column(s, s.cursor_bin));
    show_cursor_frequency(s, uint16_t(s.cursor_bin));
}

void scroll_left(AnalyzerState& s) {
    --s.scroll_offset;
    show_frequency_labels(s, s.scroll_offset, s.bar_mode);
    clear_cursor_row(s);
    // In bar mode 1, bin 266 at offset 10 sits at 512; at offset 9 it would be at 514, so the
    // cursor drops to bin 265.
    if (cursor_offset(s) > 512)
        --s.cursor_bin;  // it would fall off the right end
    place_cursor(s);
}

void scroll_right(AnalyzerState& s) {
    ++s.scroll_offset;
    show_frequency_labels(s, s.scroll_offset, s.bar_mode);
    clear_cursor_row(s);
    // In bar mode 1, bin 10 at offset 9 sits at 2; at offset 10 it would be at 0, so the cursor
    // moves on to bin 11.
    if (cursor_offset(s) < 1)
        ++s.cursor_bin;  // it would fall off the left end
    place_cursor(s);
}

// The mode must be stored before change_bar_mode, whose marker column is computed from it. That
// call also returns the view to offset 0 and draws the cursor at bin 1, which cursor_bin has to
// match.
void set_bar_mode(AnalyzerState& s, int16_t mode) {
    s.bar_mode = mode;
    s.cursor_bin = 1;
    change_bar_mode(s, mode);
}

}  // namespace

CommandAnswer handle_command(AnalyzerState& s, uint16_t key) {
    switch (key) {
        case kKeyE:
            s.scale_mode = s.scale_mode != 0 ? 0 : 1;
            show_scale_mode(s.scale_mode);
            return kSelectPlaneFirst;
        case kKeyR:
            s.scroll_offset = 0;
            show_frequency_labels(s, 0, s.bar_mode);
            // The view is back at offset 0: the cursor follows it so that marker and
            // readout keep naming a bin on screen.
            keep_cursor_in_window(s);
            clear_cursor_row(s);
            place_cursor(s);
            return kSelectPlaneFirst;
        case kKeyT:
            s.trace_on = s.trace_on != 0 ? 0 : 1;
            return kNextFrame;
        case kKeyY:
            s.spectrum_on = s.spectrum_on != 0 ? 0 : 1;
            return kNextFrame;
        case kKeyF:
            // Frames are made by the caller, so the picture stands still while this loop polls.
            while (!analyzer::key_waiting()) {
            }
            pc::dos_read_char();
            return kNextFrame;
        case kKeyH:
            // Without a loaded page the key changes nothing.
            if (s.help_missing == 0)
                show_help(s, s.bar_mode);
            return kSelectPlaneFirst;
        case kKeyL:
            select_input_source(s, kInputLine);
            return kSelectPlaneFirst;
        case kKeyC:
            select_input_source(s, kInputCd);
            return kSelectPlaneFirst;
        case kKeyM:
            select_input_source(s, kInputMic);
            return kSelectPlaneFirst;
        case kKeyZ:
            // The limit is in pixels: bar mode 0 stops at slot 1, while wider modes can reach slot
            // 0.
            if (cursor_offset(s) > 1) {
                --s.cursor_bin;
                place_cursor(s);
            }
            return kSelectPlaneFirst;
        case kKeyX:
            // In bar mode 3, slot 63 is at 504 and may still step to slot 64, at 512.
            if (cursor_offset(s) < 512) {
                ++s.cursor_bin;
                place_cursor(s);
            }
            return kSelectPlaneFirst;
        case kKeyF1:
        case kKeyF2:
        case kKeyF3:
        case kKeyF4:
            // The four scan codes are consecutive: F3 gives (0x3D00 - 0x3B00) >> 8 = 2.
            set_bar_mode(s, int16_t((key - kKeyF1) >> 8));
            return kSelectPlaneFirst;
        case kKeyF5:
            if (s.background_level > 0)
                --s.background_level;
            set_palette_entry(0, 0, uint8_t(s.background_level), 0);
            return kNextFrame;
        case kKeyF6:
            if (s.background_level < 128)
                ++s.background_level;
            set_palette_entry(0, 0, uint8_t(s.background_level), 0);
            return kNextFrame;
        case kKeyF7:
            if (s.grid_level > 0)
                --s.grid_level;
            set_palette_entry(2, 0, uint8_t(s.grid_level), 0);
            return kNextFrame;
        case kKeyF8:
            // Stopping at 255 keeps the cast to uint8_t from wrapping to 0.
            if (s.grid_level < 255)
                ++s.grid_level;
            set_palette_entry(2, 0, uint8_t(s.grid_level), 0);
            return kNextFrame;
        case kKeyPadMinus:
            step_input_level(s, kLevelDown);
            return kSelectPlaneFirst;
        case kKeyPadPlus:
            step_input_level(s, kLevelUp);
            return kSelectPlaneFirst;
        case kKeyLeft:
            if (s.scroll_offset > 0 && s.bar_mode > 0)
                scroll_left(s);
            return kSelectPlaneFirst;
        case kKeyRight:
            // The last offset leaves a full window: 384 in bar mode 2, with 128 slots shown, and 0
            // in bar mode 0, which therefore never scrolls.
            if (s.scroll_offset < 512 - (512 >> s.bar_mode))
                scroll_right(s);
            return kSelectPlaneFirst;
        default:
            return kNextFrame;
    }
}
