// The browser's key events as the BIOS delivers them: KeyboardEvent.code (the physical
// key) and KeyboardEvent.key (what the layout makes of it) to the key words of
// host/core/bios_keys.h, the same words the window and terminal faces give; and the page's
// own keys.
#pragma once

#include <cstdint>

enum class WebKeyAction : uint8_t { ignore, push, toggle_fullscreen, screenshot, request_break };

struct WebKey {
    WebKeyAction action = WebKeyAction::ignore;
    uint16_t word = 0;
};

// Modifier bits of web_translate_key.
constexpr int kWebShift = 1, kWebCtrl = 2, kWebAlt = 4, kWebCapsLock = 8, kWebNumLock = 16;

WebKey web_translate_key(const char* code, const char* key, int modifiers);
