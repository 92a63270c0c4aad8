// The window face's keyboard and capture device choices, without a display.
#include <gtest/gtest.h>

#include "host/audio/sdl_capture.h"
#include "host/window/sdl_keys.h"

namespace {

struct KeyCase {
    const char* what;
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    uint16_t mod;
    KeyAction action;
    uint16_t word;
};

TEST(SdlKeys, KeyWordsAsTheBiosDeliversThem) {
    const KeyAction p = KeyAction::push;
    const KeyCase cases[] = {
        {"e", SDL_SCANCODE_E, SDLK_e, 0, p, 0x1265},
        {"Shift e", SDL_SCANCODE_E, SDLK_e, KMOD_LSHIFT, p, 0x1245},
        {"Caps Lock h", SDL_SCANCODE_H, SDLK_h, KMOD_CAPS, p, 0x2348},
        {"Caps Lock Shift h", SDL_SCANCODE_H, SDLK_h, KMOD_CAPS | KMOD_RSHIFT, p, 0x2368},
        {"Num Lock leaves letters", SDL_SCANCODE_X, SDLK_x, KMOD_NUM, p, 0x2D78},
        {"z where the layout puts it", SDL_SCANCODE_W, SDLK_z, 0, p, 0x2C7A},
        {"Ctrl d", SDL_SCANCODE_D, SDLK_d, KMOD_LCTRL, p, 0x2004},
        {"Alt x", SDL_SCANCODE_X, SDLK_x, KMOD_LALT, p, 0x2D00},
        {"keypad plus", SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, 0, p, 0x4E2B},
        {"keypad minus", SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, KMOD_NUM, p, 0x4A2D},
        {"main plus", SDL_SCANCODE_EQUALS, SDLK_EQUALS, KMOD_LSHIFT, p, 0x0D2B},
        {"main minus", SDL_SCANCODE_MINUS, SDLK_MINUS, 0, p, 0x0C2D},
        {"F1", SDL_SCANCODE_F1, SDLK_F1, 0, p, 0x3B00},
        {"F8", SDL_SCANCODE_F8, SDLK_F8, KMOD_NUM, p, 0x4200},
        {"F10", SDL_SCANCODE_F10, SDLK_F10, 0, p, 0x4400},
        {"F11", SDL_SCANCODE_F11, SDLK_F11, 0, p, 0x8500},
        {"F12", SDL_SCANCODE_F12, SDLK_F12, 0, p, 0x8600},
        {"Shift F2", SDL_SCANCODE_F2, SDLK_F2, KMOD_LSHIFT, p, 0x5500},
        {"Alt F12", SDL_SCANCODE_F12, SDLK_F12, KMOD_LALT, p, 0x8C00},
        {"Ctrl F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_LCTRL, p, 0x5E00},
        {"Alt F10", SDL_SCANCODE_F10, SDLK_F10, KMOD_LALT, p, 0x7100},
        {"Shift F11", SDL_SCANCODE_F11, SDLK_F11, KMOD_RSHIFT, p, 0x8700},
        {"Ctrl F12", SDL_SCANCODE_F12, SDLK_F12, KMOD_RCTRL, p, 0x8A00},
        {"Ctrl Alt F3: Alt counts", SDL_SCANCODE_F3, SDLK_F3, KMOD_LCTRL | KMOD_LALT, p, 0x6A00},
        {"Alt Esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_LALT, p, 0x0100},
        {"Shift Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT, p, 0x0F00},
        {"keypad star", SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, 0, p, 0x372A},
        {"Delete", SDL_SCANCODE_DELETE, SDLK_DELETE, 0, p, 0x5300},
        {"left", SDL_SCANCODE_LEFT, SDLK_LEFT, 0, p, 0x4B00},
        {"right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_NUM, p, 0x4D00},
        {"up", SDL_SCANCODE_UP, SDLK_UP, 0, p, 0x4800},
        {"down", SDL_SCANCODE_DOWN, SDLK_DOWN, 0, p, 0x5000},
        {"keypad 4, Num Lock on", SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NUM, p, 0x4B34},
        {"keypad 4, Num Lock off", SDL_SCANCODE_KP_4, SDLK_KP_4, 0, p, 0x4B00},
        {"Esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, p, 0x011B},
        {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, 0, p, 0x1C0D},
        {"space", SDL_SCANCODE_SPACE, SDLK_SPACE, 0, p, 0x3920},
        {"Shift 1", SDL_SCANCODE_1, SDLK_1, KMOD_LSHIFT, p, 0x0221},
        {"Shift alone", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, KeyAction::ignore, 0},
        {"Alt Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, KeyAction::toggle_fullscreen, 0},
        {"PrintScreen", SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, 0, KeyAction::screenshot, 0},
        {"Alt s", SDL_SCANCODE_S, SDLK_s, KMOD_RALT, KeyAction::screenshot, 0},
        {"Ctrl c", SDL_SCANCODE_C, SDLK_c, KMOD_RCTRL, KeyAction::request_break, 0},
        {"Ctrl Break", SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL, KeyAction::request_break, 0},
    };
    for (const KeyCase& c : cases) {
        KeyResult r = translate_key(c.scancode, c.keycode, c.mod);
        EXPECT_EQ(int(r.action), int(c.action)) << c.what;
        EXPECT_EQ(r.word, c.word) << c.what << std::hex << " got 0x" << r.word;
    }
}

TEST(SdlAudio, MonitorOfTheDefaultOutputIsTheLineInput) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::string output;
        int expected;
    };
    const Case cases[] = {
        {"named monitor among others",
         {"Monitor of HDMI", "Built-in Mic", "Monitor of Speakers"},
         "Speakers",
         2},
        {"raw device names", {"alsa_input.mic", "sink1.monitor", "sink2.monitor"}, "sink2", 2},
        {"the only monitor when the output is unknown", {"Mic", "Monitor of Null Output"}, "", 1},
        {"two monitors, none of the output", {"Monitor of A", "Monitor of B"}, "C", -1},
        {"no monitor", {"Built-in Mic"}, "Speakers", -1},
        {"no capture device", {}, "Speakers", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pick_monitor_device(c.names, c.output), c.expected) << c.what;
}

TEST(SdlAudio, CaptureBuffersLastFiveToTenMilliseconds) {
    EXPECT_EQ(capture_buffer_frames(45454), 256);
    EXPECT_EQ(capture_buffer_frames(22050), 128);
    EXPECT_EQ(capture_buffer_frames(8000), 64);
    for (int rate = 8000; rate <= 45454; rate += 97) {
        int frames = capture_buffer_frames(rate);
        EXPECT_GE(frames * 200, rate) << rate;
        EXPECT_LT(frames * 100, rate) << rate;  // and no longer than it must be
    }
}

}  // namespace
