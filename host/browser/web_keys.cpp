#include "host/browser/web_keys.h"

#include <cstring>

#include "host/core/bios_keys.h"

namespace {

// The keys of the main block other than letters, by KeyboardEvent.code: scan code, the
// character without and with Shift.
struct PlainKey {
    const char* code;
    uint8_t scan;
    char normal;
    char shifted;
};
const PlainKey kPlainKeys[] = {
    {"Digit1", 0x02, '1', '!'},      {"Digit2", 0x03, '2', '@'},
    {"Digit3", 0x04, '3', '#'},      {"Digit4", 0x05, '4', '$'},
    {"Digit5", 0x06, '5', '%'},      {"Digit6", 0x07, '6', '^'},
    {"Digit7", 0x08, '7', '&'},      {"Digit8", 0x09, '8', '*'},
    {"Digit9", 0x0A, '9', '('},      {"Digit0", 0x0B, '0', ')'},
    {"Minus", 0x0C, '-', '_'},       {"Equal", 0x0D, '=', '+'},
    {"Backspace", 0x0E, 8, 8},       {"Tab", 0x0F, 9, 0},
    {"BracketLeft", 0x1A, '[', '{'}, {"BracketRight", 0x1B, ']', '}'},
    {"Enter", 0x1C, 13, 13},         {"Semicolon", 0x27, ';', ':'},
    {"Quote", 0x28, '\'', '"'},      {"Backquote", 0x29, '`', '~'},
    {"Backslash", 0x2B, '\\', '|'},  {"Comma", 0x33, ',', '<'},
    {"Period", 0x34, '.', '>'},      {"Slash", 0x35, '/', '?'},
    {"Space", 0x39, ' ', ' '},       {"Escape", 0x01, 0x1B, 0x1B},
};

struct CursorKey {
    const char* code;
    uint16_t word;
};
const CursorKey kCursorKeys[] = {
    {"Home", kWordHome},      {"ArrowUp", kWordUp},        {"PageUp", kWordPageUp},
    {"ArrowLeft", kWordLeft}, {"ArrowRight", kWordRight},  {"End", kWordEnd},
    {"ArrowDown", kWordDown}, {"PageDown", kWordPageDown}, {"Insert", kWordInsert},
    {"Delete", kWordDelete},
};

// The numeric keypad: scan code and the digit with Num Lock on.
struct PadKey {
    const char* code;
    uint8_t scan;
    char digit;
};
const PadKey kPadKeys[] = {
    {"Numpad7", 0x47, '7'}, {"Numpad8", 0x48, '8'},       {"Numpad9", 0x49, '9'},
    {"Numpad4", 0x4B, '4'}, {"Numpad5", 0x4C, '5'},       {"Numpad6", 0x4D, '6'},
    {"Numpad1", 0x4F, '1'}, {"Numpad2", 0x50, '2'},       {"Numpad3", 0x51, '3'},
    {"Numpad0", 0x52, '0'}, {"NumpadDecimal", 0x53, '.'},
};

bool same(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

WebKey push(uint16_t word) {
    return WebKey{WebKeyAction::push, word};
}

// The letter a key gives (0 to 25) following the layout, -1 for none.
int letter_of(const char* code, const char* key) {
    if (key[0] != 0 && key[1] == 0) {
        char c = key[0];
        if (c >= 'a' && c <= 'z')
            return c - 'a';
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
    }
    // With Ctrl or Alt some layouts report no letter: the key's place then.
    if (std::strncmp(code, "Key", 3) == 0 && code[3] >= 'A' && code[3] <= 'Z' && code[4] == 0)
        return code[3] - 'A';
    return -1;
}

}  // namespace

WebKey web_translate_key(const char* code, const char* key, int modifiers) {
    const bool shift = (modifiers & kWebShift) != 0;
    const bool ctrl = (modifiers & kWebCtrl) != 0;
    const bool alt = (modifiers & kWebAlt) != 0;
    const bool caps = (modifiers & kWebCapsLock) != 0;
    const bool num = (modifiers & kWebNumLock) != 0;

    // The page's own keys.
    if (alt && (same(code, "Enter") || same(code, "NumpadEnter")))
        return WebKey{WebKeyAction::toggle_fullscreen, 0};
    if (same(code, "PrintScreen") || (alt && same(code, "KeyS")))
        return WebKey{WebKeyAction::screenshot, 0};
    // Letters follow the layout: the key that gives "e" gives the word of e.
    const int i = std::strncmp(code, "Numpad", 6) == 0 ? -1 : letter_of(code, key);
    if (ctrl &&
        (i == 'c' - 'a' || same(code, "Pause") || same(code, "ScrollLock") || same(code, "Cancel")))
        return WebKey{WebKeyAction::request_break, 0};

    if (i >= 0) {
        uint8_t scan = kLetterScan[i];
        if (alt)
            return push(key_word(scan, 0));
        if (ctrl)
            return push(key_word(scan, uint8_t(i + 1)));
        bool upper = shift != caps;
        return push(key_word(scan, uint8_t((upper ? 'A' : 'a') + i)));
    }
    if (code[0] == 'F' && code[1] >= '1' && code[1] <= '9') {
        int n = code[1] - '0';
        if (code[2] >= '0' && code[2] <= '9' && code[3] == 0)
            n = n * 10 + (code[2] - '0');
        else if (code[2] != 0)
            n = 0;
        KeyModifier m = alt     ? KeyModifier::alt
                        : ctrl  ? KeyModifier::ctrl
                        : shift ? KeyModifier::shift
                                : KeyModifier::none;
        uint16_t word = function_key_word(n, m);
        return word != 0 ? push(word) : WebKey{};
    }
    if (same(code, "NumpadSubtract"))
        return push(kWordPadMinus);
    if (same(code, "NumpadAdd"))
        return push(kWordPadPlus);
    if (same(code, "NumpadMultiply"))
        return push(kWordPadStar);
    if (same(code, "NumpadDivide"))
        return push(key_word(0xE0, '/'));
    if (same(code, "NumpadEnter"))
        return push(key_word(0xE0, 13));
    for (const PadKey& k : kPadKeys) {
        if (!same(k.code, code))
            continue;
        if (num != shift)
            return push(key_word(k.scan, uint8_t(k.digit)));
        return k.digit == '5' ? WebKey{} : push(key_word(k.scan, 0));
    }
    for (const CursorKey& k : kCursorKeys) {
        if (same(k.code, code))
            return push(k.word);
    }
    for (const PlainKey& k : kPlainKeys) {
        if (!same(k.code, code))
            continue;
        if (alt)
            return push(key_word(k.scan, 0));
        if (shift && same(code, "Tab"))
            return push(key_word(scan_of(kWordTab), 0));
        return push(key_word(k.scan, uint8_t(shift ? k.shifted : k.normal)));
    }
    return WebKey{};
}
