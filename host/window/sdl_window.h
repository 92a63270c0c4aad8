// The emulated screen in an SDL window: the picture at the largest whole scale that fits,
// centred on black (a text screen letterboxed in the graphics screen's frame, every scan
// line the same height), drawn when anything visible (or the blink phase) changed; full
// screen on request; the picture saved as a PNG file.
//
// Two ways to the screen.  Where there is a GPU (a DRI render node), an accelerated
// renderer scales a texture of the picture.  Without one, no GL driver is loaded at all:
// the scan lines that changed since the last picture are drawn straight into the window's
// own surface, in its pixel format, at the integer scale, and only those rows are handed
// to the window system.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "pc/vga.h"

struct SdlWindow {
    const char* name = "";  // the program's: the window's title, the screenshots' names
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;  // null: the window surface path
    SDL_Texture* texture = nullptr;
    int64_t frame_ns = 16666667;  // the display's refresh period
    int64_t last_present_ns = 0;
    uint64_t presented_change = ~uint64_t(0);
    bool presented_blink = false;
    bool dirty = true;  // resized, exposed, full screen: clear and draw everything
    int shown_lines = 0;
    uint8_t changed[pc::kVgaMaxLines] = {};
    uint8_t line[pc::kVgaLineWidth] = {};
    // The attributes of every scan line as last drawn: a line written again with what it
    // showed already is not drawn again.
    uint8_t shown[pc::kVgaMaxLines][pc::kVgaLineWidth] = {};
    bool shown_valid[pc::kVgaMaxLines] = {};
    SDL_Rect rects[pc::kVgaMaxLines + 4] = {};
    uint32_t pixels[pc::kVgaMaxWidth * pc::kVgaMaxHeight];
};

// The graphics picture with its border: one unit of the window's scale, and the window's
// minimum size.
constexpr int kFrameWidth = 672;
constexpr int kFrameHeight = 512;

// Opens the window titled name on the display of SDL's video subsystem (which must be up),
// one unit of scale for each whole multiple of the picture's frame that fits the desktop.
// False when the video driver shows nothing (offscreen, dummy) or a part cannot be made;
// window_close then releases what was made.
bool window_open(SdlWindow& w, const char* name);
void window_close(SdlWindow& w);

// Whether the window can be seen (neither minimised nor hidden).
bool window_visible(const SdlWindow& w);
// Whether a picture taken at now_ns (monotonic clock) would differ from the last one.
bool window_picture_changed(const SdlWindow& w, int64_t now_ns);
// The picture as the screen shows it at now_ns, if anything changed since the last one;
// true when it was drawn.
bool window_present(SdlWindow& w, int64_t now_ns);
// Draws into surface what changed since the last picture: the scan lines written (and
// showing something new) at the window's scale, or everything after a resize, an expose, a
// change of mode, palette or blink phase.  Returns the number of rectangles in w.rects that
// changed, -1 when the whole surface did, 0 when nothing did.  The window's own surface
// where there is no GPU; any surface in the benchmark.
int window_draw_changes(SdlWindow& w, SDL_Surface* surface, bool blink);
// The window resized or exposed: the next present clears and draws everything.
void window_mark_dirty(SdlWindow& w);
// The window was made width x height: one smaller than one unit (where no window manager
// holds the minimum size) grows back to it.
void window_keep_minimum_size(SdlWindow& w, int width, int height);
// Full screen (at the desktop's resolution) on and off.
void window_toggle_fullscreen(SdlWindow& w);

// Where a picture of w x h pixels goes in an output of out_w x out_h: at the largest whole
// scale of the graphics frame that fits (at least 1), centred.
SDL_Rect window_picture_rect(int out_w, int out_h, int picture_w, int picture_h);
