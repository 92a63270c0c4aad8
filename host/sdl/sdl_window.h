// The emulated screen in an SDL window: the picture at the largest whole scale that fits,
// centred on black, presented once per refresh of the display when anything visible (or the
// blink phase) changed; full screen on request; the picture saved as a PNG file.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "pc/vga.h"

struct SdlWindow {
    const char* name = "";  // the program's: the window's title, the screenshots' names
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int64_t frame_ns = 16666667;  // the display's refresh period
    int64_t next_present_ns = 0;
    uint64_t presented_change = ~uint64_t(0);
    bool presented_blink = false;
    bool dirty = true;  // resized, exposed: present again
    uint32_t pixels[pc::kVgaMaxWidth * pc::kVgaMaxHeight];
};

// Opens the window titled name on the display of SDL's video subsystem (which must be up),
// one unit of scale for each whole multiple of the picture's frame that fits the desktop,
// with a renderer that draws on the GPU where there is one and SDL's software renderer
// otherwise.  False when the video driver shows nothing (offscreen, dummy) or a part
// cannot be made; window_close then releases what was made.
bool window_open(SdlWindow& w, const char* name);
void window_close(SdlWindow& w);

// The picture as the screen shows it at now_ns (monotonic clock), if anything changed since
// the last one; the next one is due one frame later (next_present_ns).
void window_present(SdlWindow& w, int64_t now_ns);
// The window resized or exposed: the next present draws again.
void window_mark_dirty(SdlWindow& w);
// Full screen (at the desktop's resolution) on and off.
void window_toggle_fullscreen(SdlWindow& w);

// Saves the screen as NAME-YYYYMMDD-HHMMSS.png in the current folder (NAME-...-2.png and on
// when that file is there); says so on standard error when it cannot.
void window_save_screenshot(const SdlWindow& w);
