// Checks of the browser host's parts that need no browser, built natively by
// scripts/web.sh test: the page's keys give the desktop's key words, and the recording's
// resampler keeps its passband flat and its stopband out.
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/browser/web_keys.h"
#include "host/browser/web_resampler.h"
#include "host/window/sdl_keys.h"

namespace {

int g_passed = 0, g_failed = 0;

void expect(bool ok, const std::string& what) {
    if (ok) {
        ++g_passed;
    } else {
        ++g_failed;
        std::printf("FAIL %s\n", what.c_str());
    }
}

// One key as the browser names it (code, and key without Shift) and as SDL does.
struct KeyCase {
    std::string code;
    std::string key;
    SDL_Scancode scancode;
    SDL_Keycode keycode;
};

std::vector<KeyCase> key_cases() {
    std::vector<KeyCase> keys;
    for (int i = 0; i < 26; ++i) {
        char c = char('a' + i);
        keys.push_back({std::string("Key") + char('A' + i), std::string(1, c),
                        SDL_Scancode(SDL_SCANCODE_A + i), SDL_Keycode(SDLK_a + i)});
    }
    for (int i = 0; i < 10; ++i) {
        char c = char('0' + i);
        keys.push_back({std::string("Digit") + c, std::string(1, c),
                        i == 0 ? SDL_SCANCODE_0 : SDL_Scancode(SDL_SCANCODE_1 + i - 1),
                        SDL_Keycode(c)});
        keys.push_back({std::string("Numpad") + c, std::string(1, c),
                        i == 0 ? SDL_SCANCODE_KP_0 : SDL_Scancode(SDL_SCANCODE_KP_1 + i - 1),
                        SDL_Keycode(SDLK_KP_0 + i)});
    }
    for (int i = 0; i < 12; ++i)
        keys.push_back({"F" + std::to_string(i + 1), "F" + std::to_string(i + 1),
                        SDL_Scancode(SDL_SCANCODE_F1 + i), SDL_Keycode(SDLK_F1 + i)});
    const KeyCase others[] = {
        {"Escape", "Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE},
        {"Enter", "Enter", SDL_SCANCODE_RETURN, SDLK_RETURN},
        {"Space", " ", SDL_SCANCODE_SPACE, SDLK_SPACE},
        {"Tab", "Tab", SDL_SCANCODE_TAB, SDLK_TAB},
        {"Backspace", "Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE},
        {"Minus", "-", SDL_SCANCODE_MINUS, SDLK_MINUS},
        {"Equal", "=", SDL_SCANCODE_EQUALS, SDLK_EQUALS},
        {"BracketLeft", "[", SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET},
        {"BracketRight", "]", SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET},
        {"Semicolon", ";", SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON},
        {"Quote", "'", SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE},
        {"Backquote", "`", SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE},
        {"Backslash", "\\", SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH},
        {"Comma", ",", SDL_SCANCODE_COMMA, SDLK_COMMA},
        {"Period", ".", SDL_SCANCODE_PERIOD, SDLK_PERIOD},
        {"Slash", "/", SDL_SCANCODE_SLASH, SDLK_SLASH},
        {"ArrowUp", "ArrowUp", SDL_SCANCODE_UP, SDLK_UP},
        {"ArrowDown", "ArrowDown", SDL_SCANCODE_DOWN, SDLK_DOWN},
        {"ArrowLeft", "ArrowLeft", SDL_SCANCODE_LEFT, SDLK_LEFT},
        {"ArrowRight", "ArrowRight", SDL_SCANCODE_RIGHT, SDLK_RIGHT},
        {"Home", "Home", SDL_SCANCODE_HOME, SDLK_HOME},
        {"End", "End", SDL_SCANCODE_END, SDLK_END},
        {"PageUp", "PageUp", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP},
        {"PageDown", "PageDown", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN},
        {"Insert", "Insert", SDL_SCANCODE_INSERT, SDLK_INSERT},
        {"Delete", "Delete", SDL_SCANCODE_DELETE, SDLK_DELETE},
        {"NumpadAdd", "+", SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS},
        {"NumpadSubtract", "-", SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS},
        {"NumpadMultiply", "*", SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY},
        {"NumpadDivide", "/", SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE},
        {"NumpadEnter", "Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER},
        {"NumpadDecimal", ".", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD},
        {"PrintScreen", "PrintScreen", SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN},
        {"Pause", "Pause", SDL_SCANCODE_PAUSE, SDLK_PAUSE},
        {"ScrollLock", "ScrollLock", SDL_SCANCODE_SCROLLLOCK, SDLK_SCROLLLOCK},
        {"ShiftLeft", "Shift", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT},
    };
    keys.insert(keys.end(), std::begin(others), std::end(others));
    return keys;
}

// Every key with every modifier gives the same action and key word as on the desktop.
void keys_match_the_desktop() {
    struct Modifiers {
        int web;
        uint16_t sdl;
    };
    const Modifiers mods[] = {
        {0, KMOD_NONE},
        {kWebShift, KMOD_LSHIFT},
        {kWebCtrl, KMOD_LCTRL},
        {kWebAlt, KMOD_LALT},
        {kWebCapsLock, KMOD_CAPS},
        {kWebNumLock, KMOD_NUM},
        {kWebNumLock | kWebShift, uint16_t(KMOD_NUM | KMOD_LSHIFT)},
        {kWebCapsLock | kWebShift, uint16_t(KMOD_CAPS | KMOD_LSHIFT)},
    };
    int mismatches = 0;
    for (const KeyCase& k : key_cases()) {
        for (const Modifiers& m : mods) {
            std::string key = k.key;
            bool upper = ((m.web & kWebShift) != 0) != ((m.web & kWebCapsLock) != 0);
            if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z' && upper)
                key[0] = char(key[0] - 'a' + 'A');
            WebKey w = web_translate_key(k.code.c_str(), key.c_str(), m.web);
            KeyResult d = translate_key(k.scancode, k.keycode, m.sdl);
            if (int(w.action) != int(d.action) || w.word != d.word) {
                if (++mismatches <= 10)
                    std::printf("  %s with modifiers %d: web %d/%04X, desktop %d/%04X\n",
                                k.code.c_str(), m.web, int(w.action), w.word, int(d.action),
                                d.word);
            }
        }
    }
    expect(mismatches == 0, "the page's keys give the desktop's key words");
    // Letters follow the layout, as on the desktop: the key at Q that gives "a".
    expect(web_translate_key("KeyQ", "a", 0).word ==
               translate_key(SDL_SCANCODE_Q, SDLK_a, KMOD_NONE).word,
           "letters follow the layout");
}

// The output's amplitude (in 8-bit steps) for a sine of amplitude 0.5 at hz, after the
// filter has settled.
double gain_at(int in_rate, int out_rate, double hz) {
    static WebResampler r;
    resampler_set_rates(r, in_rate, out_rate);
    std::vector<float> in(static_cast<size_t>(in_rate));  // one second
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float(0.5 * std::sin(2.0 * M_PI * hz * double(i) / in_rate));
    std::vector<uint8_t> out(static_cast<size_t>(out_rate) + 16);
    size_t n = 0;
    for (size_t i = 0; i < in.size(); i += 1024) {
        size_t c = std::min<size_t>(1024, in.size() - i);
        n += resampler_process(r, in.data() + i, c, out.data() + n, out.size() - n);
    }
    expect(n + 200 > size_t(out_rate) && n <= size_t(out_rate) + 4,
           "one second in gives one second out at " + std::to_string(in_rate) + " to " +
               std::to_string(out_rate) + " (" + std::to_string(n) + ")");
    double sum = 0.0;
    size_t from = n / 4;
    for (size_t i = from; i < n; ++i)
        sum += (out[i] - 128.0) * (out[i] - 128.0);
    return std::sqrt(2.0 * sum / double(n - from));
}

void resampler_keeps_the_band() {
    const int pairs[][2] = {{48000, 30303}, {44100, 45454}, {48000, 8000}, {96000, 22222}};
    for (const auto& p : pairs) {
        const double nyquist = std::min(p[0], p[1]) / 2.0;
        const double full = 0.5 * 127.0;
        for (double f : {100.0, 0.5 * nyquist, 0.9 * nyquist}) {
            double db = 20.0 * std::log10(gain_at(p[0], p[1], f) / full);
            char what[160];
            std::snprintf(what, sizeof what, "%d to %d Hz: %.0f Hz passes flat (%.2f dB)", p[0],
                          p[1], f, db);
            expect(std::fabs(db) < 0.5, what);
        }
        // Above the lower Nyquist frequency: what would fold back into the band.
        if (p[0] > p[1]) {
            for (double f : {1.06 * nyquist, 1.5 * nyquist}) {
                double db = 20.0 * std::log10(gain_at(p[0], p[1], f) / full + 1e-9);
                char what[160];
                std::snprintf(what, sizeof what, "%d to %d Hz: %.0f Hz is stopped (%.1f dB)", p[0],
                              p[1], f, db);
                expect(db < -35.0, what);
            }
        }
    }
}

}  // namespace

int main() {
    keys_match_the_desktop();
    resampler_keeps_the_band();
    std::printf("web host checks: %d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}
