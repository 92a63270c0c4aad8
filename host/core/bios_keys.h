// The key words the hosts put into the BIOS keyboard buffer, as the keyboard service
// (interrupt 16h, function 00h) returns them for a US keyboard: scan code in the high byte,
// character code in the low byte.  Every host names its keys through these.
#pragma once

#include <cstdint>

constexpr uint16_t key_word(uint8_t scan, uint8_t character) {
    return uint16_t((scan << 8) | character);
}
constexpr uint8_t scan_of(uint16_t word) {
    return uint8_t(word >> 8);
}

// Keys of the main block with a control character.
constexpr uint16_t kWordEscape = 0x011B, kWordEnter = 0x1C0D, kWordTab = 0x0F09,
                   kWordBackTab = 0x0F00, kWordBackspace = 0x0E08;
// The grey cursor block: no character (the keypad's keys with Num Lock off give the same).
constexpr uint16_t kWordUp = 0x4800, kWordDown = 0x5000, kWordLeft = 0x4B00, kWordRight = 0x4D00,
                   kWordHome = 0x4700, kWordEnd = 0x4F00, kWordPageUp = 0x4900,
                   kWordPageDown = 0x5100, kWordInsert = 0x5200, kWordDelete = 0x5300;
// Keypad keys that give the same character whatever Num Lock says.
constexpr uint16_t kWordPadPlus = 0x4E2B, kWordPadMinus = 0x4A2D, kWordPadStar = 0x372A;

// Scan codes of the letters a to z at their US keyboard positions.
inline constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                            0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                            0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The modifier a function key is held with; with several, Alt counts before Ctrl before
// Shift.
enum class KeyModifier : uint8_t { none, shift, ctrl, alt };

// F1 to F12 (0 for any other n), which have no character: F1 to F10 are 3Bh to 44h, with
// Shift 54h to 5Dh, Ctrl 5Eh to 67h, Alt 68h to 71h; F11 and F12 are 85h and 86h, with
// Shift 87h/88h, Ctrl 89h/8Ah, Alt 8Bh/8Ch.
constexpr uint16_t function_key_word(int n, KeyModifier modifier = KeyModifier::none) {
    if (n < 1 || n > 12)
        return 0;
    const bool alt = modifier == KeyModifier::alt, ctrl = modifier == KeyModifier::ctrl,
               shift = modifier == KeyModifier::shift;
    if (n <= 10) {
        uint8_t base = alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : 0x3B;
        return key_word(uint8_t(base + n - 1), 0);
    }
    uint8_t base = alt ? 0x8B : ctrl ? 0x89 : shift ? 0x87 : 0x85;
    return key_word(uint8_t(base + n - 11), 0);
}
