#include "host/window/sdl_keys.h"

#include "host/core/bios_keys.h"

namespace {

// The keys of the main block other than letters, by physical position: scan code, the
// character without and with Shift.
struct PlainKey {
    SDL_Scancode sdl;
    uint8_t scan;
    char normal;
    char shifted;
};
const PlainKey kPlainKeys[] = {
    {SDL_SCANCODE_1, 0x02, '1', '!'},           {SDL_SCANCODE_2, 0x03, '2', '@'},
    {SDL_SCANCODE_3, 0x04, '3', '#'},           {SDL_SCANCODE_4, 0x05, '4', '$'},
    {SDL_SCANCODE_5, 0x06, '5', '%'},           {SDL_SCANCODE_6, 0x07, '6', '^'},
    {SDL_SCANCODE_7, 0x08, '7', '&'},           {SDL_SCANCODE_8, 0x09, '8', '*'},
    {SDL_SCANCODE_9, 0x0A, '9', '('},           {SDL_SCANCODE_0, 0x0B, '0', ')'},
    {SDL_SCANCODE_MINUS, 0x0C, '-', '_'},       {SDL_SCANCODE_EQUALS, 0x0D, '=', '+'},
    {SDL_SCANCODE_BACKSPACE, 0x0E, 8, 8},       {SDL_SCANCODE_TAB, 0x0F, 9, 0},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, '[', '{'}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B, ']', '}'},
    {SDL_SCANCODE_RETURN, 0x1C, 13, 13},        {SDL_SCANCODE_SEMICOLON, 0x27, ';', ':'},
    {SDL_SCANCODE_APOSTROPHE, 0x28, '\'', '"'}, {SDL_SCANCODE_GRAVE, 0x29, '`', '~'},
    {SDL_SCANCODE_BACKSLASH, 0x2B, '\\', '|'},  {SDL_SCANCODE_COMMA, 0x33, ',', '<'},
    {SDL_SCANCODE_PERIOD, 0x34, '.', '>'},      {SDL_SCANCODE_SLASH, 0x35, '/', '?'},
    {SDL_SCANCODE_SPACE, 0x39, ' ', ' '},       {SDL_SCANCODE_ESCAPE, 0x01, 0x1B, 0x1B},
};

// Keys without a character: the grey cursor block.
struct CursorKey {
    SDL_Scancode sdl;
    uint16_t word;
};
const CursorKey kCursorKeys[] = {
    {SDL_SCANCODE_HOME, kWordHome},     {SDL_SCANCODE_UP, kWordUp},
    {SDL_SCANCODE_PAGEUP, kWordPageUp}, {SDL_SCANCODE_LEFT, kWordLeft},
    {SDL_SCANCODE_RIGHT, kWordRight},   {SDL_SCANCODE_END, kWordEnd},
    {SDL_SCANCODE_DOWN, kWordDown},     {SDL_SCANCODE_PAGEDOWN, kWordPageDown},
    {SDL_SCANCODE_INSERT, kWordInsert}, {SDL_SCANCODE_DELETE, kWordDelete},
};

// The numeric keypad: scan code, the digit with Num Lock on (0 for the keys that are no
// digit), the cursor key it is with Num Lock off.
struct PadKey {
    SDL_Scancode sdl;
    uint8_t scan;
    char digit;
};
const PadKey kPadKeys[] = {
    {SDL_SCANCODE_KP_7, 0x47, '7'},      {SDL_SCANCODE_KP_8, 0x48, '8'},
    {SDL_SCANCODE_KP_9, 0x49, '9'},      {SDL_SCANCODE_KP_4, 0x4B, '4'},
    {SDL_SCANCODE_KP_5, 0x4C, '5'},      {SDL_SCANCODE_KP_6, 0x4D, '6'},
    {SDL_SCANCODE_KP_1, 0x4F, '1'},      {SDL_SCANCODE_KP_2, 0x50, '2'},
    {SDL_SCANCODE_KP_3, 0x51, '3'},      {SDL_SCANCODE_KP_0, 0x52, '0'},
    {SDL_SCANCODE_KP_PERIOD, 0x53, '.'},
};

KeyResult push(uint16_t word) {
    return KeyResult{KeyAction::push, word};
}

KeyResult push(uint8_t scan, uint8_t ch) {
    return push(key_word(scan, ch));
}

KeyResult function_key(int n, bool shift, bool ctrl, bool alt) {
    KeyModifier m = alt     ? KeyModifier::alt
                    : ctrl  ? KeyModifier::ctrl
                    : shift ? KeyModifier::shift
                            : KeyModifier::none;
    return push(function_key_word(n, m));
}

}  // namespace

KeyResult translate_key(SDL_Scancode scancode, SDL_Keycode keycode, uint16_t modifiers) {
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    const bool ctrl = (modifiers & KMOD_CTRL) != 0;
    const bool alt = (modifiers & KMOD_ALT) != 0;
    const bool caps = (modifiers & KMOD_CAPS) != 0;
    const bool num = (modifiers & KMOD_NUM) != 0;

    // The host's own keys.
    if (alt && (scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER))
        return KeyResult{KeyAction::toggle_fullscreen, 0};
    if (scancode == SDL_SCANCODE_PRINTSCREEN || (alt && keycode == SDLK_s))
        return KeyResult{KeyAction::screenshot, 0};
    if (ctrl && (keycode == SDLK_c || scancode == SDL_SCANCODE_PAUSE ||
                 scancode == SDL_SCANCODE_CANCEL || scancode == SDL_SCANCODE_SCROLLLOCK))
        return KeyResult{KeyAction::request_break, 0};

    // Letters follow the layout: the key that produces "e" gives the word of e.
    if (keycode >= SDLK_a && keycode <= SDLK_z) {
        int i = int(keycode - SDLK_a);
        uint8_t scan = kLetterScan[i];
        if (alt)
            return push(scan, 0);
        if (ctrl)
            return push(scan, uint8_t(i + 1));
        bool upper = shift != caps;
        return push(scan, uint8_t((upper ? 'A' : 'a') + i));
    }
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10)
        return function_key(int(scancode - SDL_SCANCODE_F1) + 1, shift, ctrl, alt);
    if (scancode == SDL_SCANCODE_F11 || scancode == SDL_SCANCODE_F12)
        return function_key(scancode == SDL_SCANCODE_F11 ? 11 : 12, shift, ctrl, alt);

    switch (scancode) {
        case SDL_SCANCODE_KP_MINUS:
            return push(kWordPadMinus);
        case SDL_SCANCODE_KP_PLUS:
            return push(kWordPadPlus);
        case SDL_SCANCODE_KP_MULTIPLY:
            return push(kWordPadStar);
        case SDL_SCANCODE_KP_DIVIDE:
            return push(0xE0, '/');
        case SDL_SCANCODE_KP_ENTER:
            return push(0xE0, 13);
        default:
            break;
    }
    for (const PadKey& k : kPadKeys) {
        if (k.sdl != scancode)
            continue;
        if (num != shift)
            return push(k.scan, uint8_t(k.digit));
        return k.digit == '5' ? KeyResult{} : push(k.scan, 0);
    }
    for (const CursorKey& k : kCursorKeys) {
        if (k.sdl == scancode)
            return push(k.word);
    }
    for (const PlainKey& k : kPlainKeys) {
        if (k.sdl != scancode)
            continue;
        if (alt)
            return push(k.scan, 0);
        if (shift && scancode == SDL_SCANCODE_TAB)
            return push(kWordBackTab);
        return push(k.scan, uint8_t(shift ? k.shifted : k.normal));
    }
    return KeyResult{};
}
