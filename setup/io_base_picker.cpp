// The I/O base step: the arrow keys step through the addresses, F1 probes the usual ones
// for a DSP that answers its reset.
#include "pc/pc.h"
#include "setup/setup_state.h"

namespace {

// Settles the card's base address and stores it in the shared SetupState. pick_io_base keeps a
// working value in a local and changes it by arrow key or by detect_sound_blaster, which pulses
// the reset at one base after another and reads the data port for the ready byte. A hit shows the
// address and ends the step as Enter would; a miss leaves the value to the arrow keys. The state
// is written only after the loop, so Esc leaves io_base untouched.
constexpr uint16_t kFirstCandidate = 0x200;
constexpr int kCandidateCount = 13;  // 200h to 2C0h
constexpr int kReadsPerBase = 640;
constexpr uint8_t kDspReady = 0xAA;
// The card's ports, as offsets from a candidate base.
constexpr uint16_t kDspResetPort = 0x06;     // 1 starts the reset pulse, 0 ends it
constexpr uint16_t kDspReadDataPort = 0x0A;  // the DSP's data byte

void show_field(uint16_t value) {
    write_text(70, 20, format_hex4(value).text, 0x0E00);
}

}  // namespace

uint8_t read_dsp_data(uint16_t base) {
    return pc::inportb(uint16_t(base + kDspReadDataPort));
}

DetectionResult detect_sound_blaster() {
    // Lowest base first, and the first to answer wins. For i = 2 the base is 220h, the reset port
    // 226h and the data port 22Ah.
    for (int i = 0; i < kCandidateCount; ++i) {
        uint16_t base = uint16_t(kFirstCandidate + 16 * i);
        pc::outportb(uint16_t(base + kDspResetPort), 1);
        pc::delay_ms(16);
        pc::outportb(uint16_t(base + kDspResetPort), 0);
        bool answered = false;
        for (int n = 0; n < kReadsPerBase; ++n) {
            // One ready byte among the 640 reads is enough; a different byte read later does not
            // clear the flag.
            if (read_dsp_data(base) == kDspReady)
                answered = true;
        }
        if (answered)
            return DetectionResult{true, base};
    }
    return DetectionResult{};
}

Hex4 format_hex4(uint16_t value) {
    static const char kDigits[] = "0123456789ABCDEF";
    Hex4 h;
    // Top nibble first, with shifts of 12, 8, 4 and 0: 2C0h becomes "02C0".
    for (int i = 0; i < 4; ++i)
        h.text[i] = kDigits[(value >> (12 - 4 * i)) & 0xF];
    h.text[4] = 0;
    return h;
}

void pick_io_base() {
    SetupState& s = setup_state();
    bool italian = s.language != 0;
    uint16_t value = kStartIoBase;
    draw_single_window(2, 19, 78, 21, 0, 0x1F00);
    fill_rect(3, 20, 77, 20, 0x1000);
    write_text(4, 20,
               italian ? "Scegli il porto di I/O ( BASE ADDRESS) (F1 per l' AUTODETECTION):      h"
                       : "Please choose I/O base address   (F1 to try AUTODETECTION) :          h",
               0x1F00);
    show_field(value);
    uint16_t key;
    do {
        key = setup::read_key();
        if (key == kKeyUp && value < 0x2D0)
            value = uint16_t(value + 0x10);
        if (key == kKeyDown && value > 0x200)
            value = uint16_t(value - 0x10);
        if (key == kKeyF1) {
            DetectionResult found = detect_sound_blaster();
            if (found.found) {
                value = found.base;
                char text[80];
                const char* lead = italian
                                       ? "             Sound Blaster trovata all'indirizzo I/O "
                                       : "             Sound Blaster found at I/O base address ";
                int n = 0;
                for (const char* p = lead; *p != 0; ++p)
                    text[n++] = *p;
                Hex4 digits = format_hex4(value);
                for (const char* p = digits.text; *p != 0; ++p)
                    text[n++] = *p;
                for (const char* p = "h                "; *p != 0; ++p)
                    text[n++] = *p;
                text[n] = 0;
                write_text(4, 20, text, 0x9E00);
                // Makes the loop end as if the user had confirmed, and skips the redraw below,
                // which would paint the field over the message.
                key = kKeyEnter;
                pc::delay_ms(1800);
            } else {
                // The message runs over the first digits of the field at column 70; key is still
                // F1, so show_field below draws the address again.
                write_text(
                    4, 20,
                    italian
                        ? "Sound Blaster non trovata. Impostare il porto di I/O manualmente :   "
                        : "Sound Blaster not found. Please set the I/O address manually  :     ",
                    0x1F00);
            }
        }
        if (key != kKeyEnter)
            show_field(value);
    } while (key != kKeyEsc && key != kKeyEnter);
    if (key == kKeyEsc)
        quit_setup();
    s.io_base = value;
}
