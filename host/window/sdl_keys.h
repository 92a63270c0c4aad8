// The keyboard as the BIOS delivers it: SDL key events become key words (scan code in the
// high byte, character code in the low byte), and the keys that belong to the host (full
// screen, screenshot, break) are told apart so that the program never sees them.
#pragma once

#include <SDL.h>

#include <cstdint>

enum class KeyAction {
    ignore,             // no key word (a modifier alone, a key the BIOS does not know)
    push,               // put word into the BIOS keyboard buffer
    toggle_fullscreen,  // Alt+Enter
    screenshot,         // PrintScreen, Alt+S
    request_break,      // Ctrl-C, Ctrl-Break
};

struct KeyResult {
    KeyAction action = KeyAction::ignore;
    uint16_t word = 0;
};

// A key press (or its repeat) with the layout's key code, the physical scan code and the
// modifier state (SDL_Keymod bits: Shift, Ctrl, Alt, Caps Lock, Num Lock).
KeyResult translate_key(SDL_Scancode scancode, SDL_Keycode keycode, uint16_t modifiers);
