// Title, introduction, the way out, and the language, DMA, IRQ and sampling-rate steps.
#include <cstdio>

#include "pc/pc.h"
#include "setup/setup_state.h"

namespace {

// Asks the setup questions one at a time and leaves each answer in the SetupState held by
// setup_state, from which the later steps and the saving read. Each picker draws its window, then
// loops on read_key, redrawing its field until Enter stores the value or Esc goes to quit_setup.
// show_title must run before any step that can quit, because it saves the screen and cursor that
// quit_setup restores. The language is asked before the other values, since their prompts depend
// on it.
bool italian() {
    return setup_state().language != 0;
}

// The cursor of page 0 from the video BIOS (0-based row and column in DH, DL).
void read_cursor(uint8_t* column, uint8_t* row) {
    pc::Regs r;
    r.ax = kVideoReadCursor;
    r.bx = 0;
    pc::int86(kVideoInterrupt, r);
    *column = uint8_t(r.dl() + 1);
    *row = uint8_t(r.dh() + 1);
}

// Takes a position counted from 1, as read_cursor delivers it, and turns it back to the BIOS count
// from 0: (1, 1) goes out as DH = DL = 0.
void set_cursor(uint8_t column, uint8_t row) {
    pc::Regs r;
    r.ax = kVideoSetCursor;
    r.bx = 0;
    r.set_dh(uint8_t(row - 1));
    r.set_dl(uint8_t(column - 1));
    pc::int86(kVideoInterrupt, r);
}

// What differs between the DMA and IRQ questions. The limits must be single digits with start
// between them, because the field shows the value as '0' + value.
struct NumberedPicker {
    uint8_t top;  // window from (2, top) to (78, top + 2)
    const char* english_prompt;
    const char* italian_prompt;
    uint16_t start, lowest, highest;
};

uint16_t run_numbered_picker(const NumberedPicker& p) {
    uint16_t value = p.start;
    uint8_t row = uint8_t(p.top + 1);
    draw_single_window(2, p.top, 78, uint8_t(p.top + 2), 0, 0x1E00);
    fill_rect(3, row, 77, row, 0x1000);
    write_text(4, row, italian() ? p.italian_prompt : p.english_prompt, 0x1F00);
    char field[4] = {' ', char('0' + value), ' ', 0};
    write_text(68, row, field, 0x0E00);
    uint16_t key;
    do {
        key = setup::read_key();
        // The limit is tested before the step, so the value stops at either end instead of
        // wrapping round. Other keys only redraw the field.
        if (key == kKeyUp && value < p.highest)
            ++value;
        if (key == kKeyDown && value > p.lowest)
            --value;
        field[1] = char('0' + value);
        write_text(68, row, field, 0x0E00);
    } while (key != kKeyEsc && key != kKeyEnter);
    if (key == kKeyEsc)
        quit_setup();
    return value;
}

void show_language_items() {
    bool english = setup_state().language == 0;
    write_text(61, 8, "ENGLISH", english ? 0x0E00 : 0x1E00);
    write_text(69, 8, "ITALIANO", english ? 0x1E00 : 0x0E00);
}

}  // namespace

SetupState& setup_state() {
    static SetupState state;
    return state;
}

namespace setup {
uint16_t read_key() {
    return pc::bios_read_key();
}
}  // namespace setup

// Also the ending after a successful save, since confirm_and_save calls it once the file is
// written. The screen comes back before the cursor, and both must have been saved by show_title.
void quit_setup() {
    SetupState& s = setup_state();
    pc::delay_ms(700);
    restore_screen(s.saved_screen);
    set_cursor(s.saved_cursor_column, s.saved_cursor_row);
    pc::dos_exit(1);
}

void show_title() {
    SetupState& s = setup_state();
    // Both must be read before the title window is drawn; otherwise the title itself would be
    // restored on leaving.
    read_cursor(&s.saved_cursor_column, &s.saved_cursor_row);
    save_screen(s.saved_screen);
    draw_single_window(15, 7, 65, 11, 0, 0x1F00);
    fill_rect(16, 8, 64, 10, 0x1000);
    write_text(22, 8, "- Ostrevan Setup Program, B-Ver 0.19 - ", 0x1E00);
    write_text(28, 10, "Press any key to start...", 0x9F00);
    setup::read_key();
    restore_screen(s.saved_screen);
    pc::delay_ms(250);
}

void show_intro() {
    draw_double_window(5, 1, 75, 5, 0, 0x7000);
    fill_rect(6, 2, 74, 4, 0x7000);
    write_text(7, 2, "  This program will try to setup properly your VANTORI.exe.", 0x7000);
    write_text(7, 3, "  Please refer to README.xxx for Italian and English Help.", 0x7000);
    // Over the grey fill, FC00h keeps background 7 and shows as 7Ch, the same colours as the 7C00h
    // used for the last line.
    write_text(22, 4, "Press ESC to exit now, any key to go on...", 0xFC00);
    if (setup::read_key() == kKeyEsc) {
        write_text(22, 4, "     Quitting SETUP program...         ", 0xFC00);
        quit_setup();
    }
    write_text(20, 4, "Press ESC at any time to exit this program...  ", 0x7C00);
}

void pick_language() {
    SetupState& s = setup_state();
    // Starts from English on every pass, also when the user comes back from the confirmation, so
    // an earlier choice is not kept.
    s.language = 0;
    draw_single_window(2, 7, 78, 9, 0, 0x1E00);
    fill_rect(3, 8, 77, 8, 0x1000);
    write_text(4, 8, "Please select language (use SPACE BAR, ENTER confirms) :", 0x1F00);
    show_language_items();
    uint16_t key;
    do {
        key = setup::read_key();
        // NOT turns 0 into FFFFh and FFFFh into 0. The cast drops the upper bits that come from
        // widening to int.
        if (key == kKeySpace)
            s.language = uint16_t(~s.language);
        show_language_items();
    } while (key != kKeyEsc && key != kKeyEnter);
    if (key == kKeyEsc)
        quit_setup();
}

void pick_dma_channel() {
    static const NumberedPicker kPicker{
        11,
        "Please choose DMA channel (UP, DOWN to select, then ENTER) :",
        "Scegli il canale DMA  (UP, DOWN per scegliere, ENTER conferma) :",
        kStartDmaChannel,
        1,
        4};
    setup_state().dma_channel = run_numbered_picker(kPicker);
}

void pick_irq_line() {
    static const NumberedPicker kPicker{15,
                                        "Please choose IRQ  (UP, DOWN to select, then ENTER) :",
                                        "Scegli l' IRQ (UP, DOWN per scegliere, ENTER conferma) :",
                                        kStartIrqLine,
                                        3,
                                        7};
    setup_state().irq_line = run_numbered_picker(kPicker);
}

void pick_sample_rate() {
    // A local copy that always begins at the default; the state changes only when Enter is
    // pressed.
    uint16_t tc = kStartTimeConstant;
    draw_single_window(2, 23, 78, 25, 0, 0x1E00);
    fill_rect(3, 24, 77, 24, 0x1000);
    write_text(4, 24,
               italian() ? "Scegliere la frequenza di campionamento    :          Hz"
                         : "Please choose desired  Samlping Frequency  :          Hz",
               0x1F00);
    // The rate for the starting time constant, 1000000 / (256 - 223) = 30303. It is a fixed text
    // and must change along with kStartTimeConstant.
    write_text(51, 24, "30303", 0x0E00);
    uint16_t key;
    do {
        key = setup::read_key();
        if (key == kKeyUp && tc < 234)
            ++tc;
        if (key == kKeyDown && tc > 131)
            --tc;
        // The limits give 1000000 / 125 = 8000 and 1000000 / 22 = 45454. A time constant above 240
        // would no longer fit 16 bits: 1000000 / 15 = 66666.
        uint16_t rate = uint16_t(int32_t(1000000) / int32_t(256 - tc));
        char text[8];
        // Keeps the field five characters wide, 8000 becoming "08000", so no digit of a longer
        // number is left behind.
        std::snprintf(text, sizeof text, rate < 10000 ? "0%u" : "%u", unsigned(rate));
        write_text(51, 24, text, 0x0E00);
    } while (key != kKeyEsc && key != kKeyEnter);
    if (key == kKeyEsc)
        quit_setup();
    setup_state().time_constant = tc;
}
