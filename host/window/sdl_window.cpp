/*
 * Opens the window, chooses how pictures reach it, and draws them when something changed.
 * window_open leaves w.renderer set for the texture path or null for the surface path, and
 * window_present follows that choice on each call. The texture path renders and uploads the whole
 * picture, while the surface path compares scan lines with those last drawn and reports the
 * rectangles it touched. Both share the state in SdlWindow: dirty forces a full redraw, and the
 * presented change count and blink phase decide whether there is anything to do.
 */
#include "host/window/sdl_window.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/core/core.h"

namespace {

// A GPU the accelerated renderer can use shows as a DRI render node; without one a GL
// renderer would draw in software (llvmpipe) and cost more than drawing into the window's
// surface, besides the driver's memory.  SDL_RENDER_DRIVER=software asks for the surface.
bool has_gpu() {
    const char* driver = std::getenv("SDL_RENDER_DRIVER");
    if (driver != nullptr && std::strcmp(driver, "software") == 0)
        return false;
    // A setting of 0 or false also selects the surface path; when it is unset or has another
    // value, the device folder decides.
    const char* accel = std::getenv("SDL_FRAMEBUFFER_ACCELERATION");
    if (accel != nullptr && (std::strcmp(accel, "0") == 0 || std::strcmp(accel, "false") == 0))
        return false;
    DIR* dri = opendir("/dev/dri");
    if (dri == nullptr)
        return false;
    bool found = false;
    while (dirent* e = readdir(dri)) {
        // Only the first seven characters count, so renderD128 matches and card0 does not.
        if (std::strncmp(e->d_name, "renderD", 7) == 0)
            found = true;
    }
    closedir(dri);
    return found;
}

// A GL renderer that still turns out to draw in software.
bool renders_without_gpu(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    // When the renderer cannot be questioned, here or below, the answer is false and window_open
    // keeps it.
    if (SDL_GetRendererInfo(renderer, &info) != 0)
        return false;
    // The prefix covers opengl as well as the opengles names. Other renderers have no GL string to
    // ask for and are judged by name alone.
    if (std::strncmp(info.name, "opengl", 6) != 0)
        return std::strcmp(info.name, "software") == 0;
    using GetString = const unsigned char* (*)(unsigned);
    // The query needs a current GL context, so it is made right after window_open has created the
    // renderer.
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (get_string == nullptr)
        return false;
    const unsigned char* gl_renderer = get_string(0x1F01);  // GL_RENDERER
    if (gl_renderer == nullptr)
        return false;
    const char* r = reinterpret_cast<const char*>(gl_renderer);
    return std::strstr(r, "llvmpipe") != nullptr || std::strstr(r, "softpipe") != nullptr ||
           std::strstr(r, "Software") != nullptr || std::strstr(r, "swrast") != nullptr;
}

// rgb holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the casts cut out each
// byte, so 0x123456 gives 0x12, 0x34 and 0x56.
uint32_t map_colour(const SDL_PixelFormat* format, uint32_t rgb) {
    return SDL_MapRGB(format, uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
}

void fill_pixels(uint32_t* out, int count, uint32_t value) {
    for (int i = 0; i < count; ++i)
        out[i] = value;
}

// The whole picture at 1x into w.pixels, scaled by SDL into the rectangle (clipped to the
// surface): for surfaces that are not 32 bits per pixel or smaller than the picture.
void blit_whole_picture(SdlWindow& w, SDL_Surface* surface, SDL_Rect rect, bool blink) {
    int width = 0, height = 0;
    pc::vga_render(w.pixels, &width, &height, blink);
    // This surface is only a view of w.pixels, not a copy; rows are packed, hence a pitch of four
    // bytes per pixel of width.
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(w.pixels, width, height, 32,
                                                              width * 4, SDL_PIXELFORMAT_RGB888);
    if (picture == nullptr)
        return;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    // SDL writes the clipped rectangle back, which is harmless to the caller because rect was
    // passed by value.
    SDL_BlitScaled(picture, nullptr, surface, &rect);
    SDL_FreeSurface(picture);
    SDL_UpdateWindowSurface(w.window);
}

// One scan line of the picture (border included) at the scale, into `scale` rows of the
// surface from row_start: attributes through the mapped colours, the border strips left
// and right.
void draw_scan_line(uint8_t* row_start, int pitch, int scale, const pc::VgaPictureShape& shape,
                    const uint8_t* attributes, const uint32_t mapped[16], uint32_t border) {
    uint32_t* out = reinterpret_cast<uint32_t*>(row_start);
    const int side = shape.border * scale;
    fill_pixels(out, side, border);
    uint32_t* p = out + side;
    // Null attributes mean a line with no picture content, such as the top and bottom border or a
    // blanked screen. Each branch must leave p just past the picture, where the right border strip
    // starts.
    if (attributes == nullptr) {
        fill_pixels(p, pc::kVgaLineWidth * scale, border);
        p += pc::kVgaLineWidth * scale;
    } else if (scale == 1) {
        for (int x = 0; x < pc::kVgaLineWidth; ++x)
            p[x] = mapped[attributes[x]];
        p += pc::kVgaLineWidth;
    } else if (scale == 2) {
        for (int x = 0; x < pc::kVgaLineWidth; ++x) {
            const uint32_t v = mapped[attributes[x]];
            p[0] = v;
            p[1] = v;
            p += 2;
        }
    } else {
        for (int x = 0; x < pc::kVgaLineWidth; ++x) {
            fill_pixels(p, scale, mapped[attributes[x]]);
            p += scale;
        }
    }
    fill_pixels(p, side, border);
    // Only the first row is built pixel by pixel; the others are copies of it. A width of 672 at
    // scale 2 copies 5376 bytes per row.
    const size_t bytes = size_t(shape.width) * size_t(scale) * 4;
    for (int r = 1; r < scale; ++r)
        std::memcpy(row_start + r * pitch, row_start, bytes);
}

bool present_renderer(SdlWindow& w, bool blink) {
    pc::vga_take_changed_lines(w.changed);
    int width = 0, height = 0;
    pc::vga_render(w.pixels, &width, &height, blink);
    // The texture has the maximum size, so a larger picture would not fit. Returning here leaves
    // dirty as it was.
    if (width <= 0 || height <= 0 || width > pc::kVgaMaxWidth || height > pc::kVgaMaxHeight)
        return false;
    SDL_Rect src{0, 0, width, height};
    // Only the top left corner of the texture is filled, and the same src rectangle limits the
    // copy to the output.
    SDL_UpdateTexture(w.texture, &src, w.pixels, int(sizeof(uint32_t)) * width);
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(w.renderer, &ow, &oh);
    SDL_Rect dst = window_picture_rect(ow, oh, width, height);
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    SDL_RenderClear(w.renderer);
    SDL_RenderCopy(w.renderer, w.texture, &src, &dst);
    SDL_RenderPresent(w.renderer);
    w.dirty = false;
    return true;
}

}  // namespace

int window_draw_changes(SdlWindow& w, SDL_Surface* surface, bool blink) {
    const pc::VgaPictureShape shape = pc::vga_picture_shape();
    bool all = pc::vga_take_changed_lines(w.changed);
    // A new size of the picture (text or graphics) leaves a different frame around it.
    if (shape.lines != w.shown_lines)
        w.dirty = true;
    if (w.dirty || !shape.screen_on)
        all = true;
    // A new blink phase: the lines that blink are looked at, and drawn where they show
    // something new.
    if (blink != w.presented_blink)
        pc::vga_blinking_lines(w.changed);
    const SDL_Rect rect = window_picture_rect(surface->w, surface->h, shape.width, shape.height);
    // Exact, because window_picture_rect made rect.w a whole multiple of shape.width.
    const int scale = rect.w / shape.width;
    // The code below writes pixels without clipping, so the whole rectangle must lie inside the
    // surface. A 672 pixel picture on a 600 pixel wide surface starts at x = -36 and fails this
    // test.
    const bool fits = rect.x >= 0 && rect.y >= 0 && rect.x + rect.w <= surface->w &&
                      rect.y + rect.h <= surface->h && scale >= 1;
    w.shown_lines = shape.lines;
    if (!fits || surface->format->BytesPerPixel != 4) {
        blit_whole_picture(w, surface, rect, blink);
        // The scaled blit does not record attributes in w.shown, so old entries must not let a
        // later call skip a line.
        std::memset(w.shown_valid, 0, sizeof w.shown_valid);
        w.dirty = false;
        return -1;
    }
    // The colours are converted to the surface's format once per call, leaving a table lookup for
    // each pixel. Attributes must therefore stay within 0 to 15.
    uint32_t mapped[16];
    uint32_t border = 0;
    const uint32_t black = SDL_MapRGB(surface->format, 0, 0, 0);
    if (shape.screen_on) {
        pc::VgaColours colours;
        pc::vga_colours(&colours);
        for (int i = 0; i < 16; ++i)
            mapped[i] = map_colour(surface->format, colours.attribute[i]);
        border = map_colour(surface->format, colours.border);
    } else {
        for (uint32_t& m : mapped)
            m = black;
        border = black;
    }
    if (w.dirty)  // resized, exposed, a new frame around the picture: black all round
        SDL_FillRect(surface, nullptr, black);
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
        return 0;
    uint8_t* base = static_cast<uint8_t*>(surface->pixels);
    const int pitch = surface->pitch;
    // Start of a picture row's first surface row, left border included. At scale 2 with rect.y =
    // 38, picture row 10 starts on surface row 58.
    auto row_of = [&](int picture_row) {
        return base + (rect.y + picture_row * scale) * pitch + rect.x * 4;
    };
    int rect_count = 0;
    // Border rows are drawn only in a full redraw, so a new border colour has to arrive as one.
    if (all) {
        for (int y = 0; y < shape.border; ++y) {
            draw_scan_line(row_of(y), pitch, scale, shape, nullptr, mapped, border);
            draw_scan_line(row_of(shape.border + shape.lines + y), pitch, scale, shape, nullptr,
                           mapped, border);
        }
    }
    for (int y = 0; y < shape.lines; ++y) {
        if (!all && !w.changed[y])
            continue;
        const bool shown = shape.screen_on && pc::vga_scan_line(y, blink, w.line);
        // Compares attributes, not colours: a palette change leaves them equal and so also needs a
        // full redraw. During a full redraw the comparison is skipped, since the surface may just
        // have been cleared.
        if (!all && shown && w.shown_valid[y] &&
            std::memcmp(w.shown[y], w.line, sizeof w.line) == 0)
            continue;
        // A line drawn without content is marked invalid, so its next flagged change is drawn
        // without a comparison.
        w.shown_valid[y] = shown;
        if (shown)
            std::memcpy(w.shown[y], w.line, sizeof w.line);
        draw_scan_line(row_of(shape.border + y), pitch, scale, shape, shown ? w.line : nullptr,
                       mapped, border);
        if (all)
            continue;
        // With no rectangle yet this refers to slot 0, which is not read until rect_count is above
        // zero.
        SDL_Rect& last = w.rects[rect_count > 0 ? rect_count - 1 : 0];
        const int top = rect.y + (shape.border + y) * scale;
        // Adjacent lines merge into one rectangle. At scale 2, lines with tops 40 and 42 become
        // one of height 4, and a line at 46 starts another.
        if (rect_count > 0 && last.y + last.h == top) {
            last.h += scale;
        } else {
            w.rects[rect_count++] = SDL_Rect{rect.x, top, rect.w, scale};
        }
    }
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    w.dirty = false;
    return all ? -1 : rect_count;
}

namespace {

bool present_surface(SdlWindow& w, bool blink) {
    // Fetched anew for each picture, because SDL invalidates the window surface when the window is
    // resized.
    SDL_Surface* surface = SDL_GetWindowSurface(w.window);
    if (surface == nullptr)
        return false;
    const int rects = window_draw_changes(w, surface, blink);
    if (rects < 0)
        SDL_UpdateWindowSurface(w.window);
    else if (rects > 0)
        SDL_UpdateWindowSurfaceRects(w.window, w.rects, rects);
    return rects != 0;
}

}  // namespace

// The scale comes from the frame, not the picture, so text and graphics lines get the same height.
// An output of 1400 x 1100 gives scale 2, placing a 672 x 512 picture as 1344 x 1024 at (28, 38).
// When the output is smaller than one frame, the scale stays 1 and x or y can be negative.
SDL_Rect window_picture_rect(int out_w, int out_h, int picture_w, int picture_h) {
    int scale = std::min(out_w / kFrameWidth, out_h / kFrameHeight);
    if (scale < 1)
        scale = 1;
    SDL_Rect r;
    r.w = picture_w * scale;
    r.h = picture_h * scale;
    r.x = (out_w - r.w) / 2;
    r.y = (out_h - r.h) / 2;
    return r;
}

bool window_open(SdlWindow& w, const char* name) {
    w.name = name;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
        std::strcmp(driver, "dummy") == 0)
        return false;
    int scale = 1;
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        // A usable area of 1920 x 1040 stops at scale 2, since three frames would need 2016 pixels
        // across.
        while (kFrameWidth * (scale + 1) <= usable.w && kFrameHeight * (scale + 1) <= usable.h)
            ++scale;
    }
    SDL_DisplayMode mode{};
    // SDL reports a rate of 0 when it is unknown; the default period then stays, and the division
    // is avoided.
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0)
        w.frame_ns = 1000000000LL / mode.refresh_rate;
    w.window = SDL_CreateWindow(name, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                kFrameWidth * scale, kFrameHeight * scale, SDL_WINDOW_RESIZABLE);
    if (w.window == nullptr)
        return false;
    if (has_gpu()) {
        w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_ACCELERATED);
        // Destroying the renderer and clearing the pointer sends this window down the surface path
        // below.
        if (w.renderer != nullptr && renders_without_gpu(w.renderer)) {
            SDL_DestroyRenderer(w.renderer);
            w.renderer = nullptr;
        }
    }
    if (w.renderer == nullptr) {
        // The window's own surface, kept in memory by SDL and put to the window system
        // without GL.  A window without a surface of its own (Wayland) has only the GL
        // renderer.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_GetWindowSurface(w.window) == nullptr) {
            w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_ACCELERATED);
            if (w.renderer == nullptr)
                return false;
        }
    }
    if (w.renderer != nullptr) {
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        // Made at the largest picture size, so a change of mode needs no new texture. The scaling
        // hint comes first because SDL reads it when a texture is created.
        w.texture =
            SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                              pc::kVgaMaxWidth, pc::kVgaMaxHeight);
        if (w.texture == nullptr)
            return false;
    }
    // After the renderer or surface, which may rebuild the window and lose the hint; where
    // no window manager holds it, window_keep_minimum_size does.
    SDL_SetWindowMinimumSize(w.window, kFrameWidth, kFrameHeight);
    return true;
}

// Works on a partly opened window, and the cleared pointers allow a second call. The texture goes
// before the renderer that owns it, and the window last.
void window_close(SdlWindow& w) {
    if (w.texture != nullptr)
        SDL_DestroyTexture(w.texture);
    if (w.renderer != nullptr)
        SDL_DestroyRenderer(w.renderer);
    if (w.window != nullptr)
        SDL_DestroyWindow(w.window);
    w.texture = nullptr;
    w.renderer = nullptr;
    w.window = nullptr;
}

bool window_visible(const SdlWindow& w) {
    const uint32_t flags = SDL_GetWindowFlags(w.window);
    return (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0 &&
           (flags & SDL_WINDOW_SHOWN) != 0;
}

// A new blink phase counts only while something on the screen blinks, so a still picture is not
// redrawn for it.
bool window_picture_changed(const SdlWindow& w, int64_t now_ns) {
    const bool blink = blink_phase_on(now_ns);
    return w.dirty || pc::vga_change_count() != w.presented_change ||
           (blink != w.presented_blink && pc::vga_blinks());
}

bool window_present(SdlWindow& w, int64_t now_ns) {
    if (!window_picture_changed(w, now_ns))
        return false;
    const bool blink = blink_phase_on(now_ns);
    // Read before drawing, so a change counted during the drawing still differs from the stored
    // value and brings another picture.
    const uint64_t change = pc::vga_change_count();
    const bool drawn =
        w.renderer != nullptr ? present_renderer(w, blink) : present_surface(w, blink);
    // Stored even when nothing was drawn: if the lines written turned out the same, this change is
    // not examined again.
    w.presented_change = change;
    w.presented_blink = blink;
    if (drawn)
        w.last_present_ns = now_ns;
    return drawn;
}

void window_mark_dirty(SdlWindow& w) {
    w.dirty = true;
}

void window_keep_minimum_size(SdlWindow& w, int width, int height) {
    if (width >= kFrameWidth && height >= kFrameHeight)
        return;
    // Only the side that is too small grows: 500 x 600 becomes 672 x 600.
    SDL_SetWindowSize(w.window, std::max(width, kFrameWidth), std::max(height, kFrameHeight));
    w.dirty = true;
}

void window_toggle_fullscreen(SdlWindow& w) {
    // The desktop variant includes the SDL_WINDOW_FULLSCREEN bit, so this test recognises the mode
    // set below.
    bool full = (SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(w.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    w.dirty = true;
}
