#include "host/sdl/sdl_window.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/common/picture_png.h"

namespace {

// The graphics picture with its border: one unit of the window's scale.
constexpr int kFrameWidth = 672;
constexpr int kFrameHeight = 512;
constexpr int64_t kBlinkHalfNs = 267 * 1000000LL;

// Where the picture goes in a window of w x h: the frame of the graphics picture (640 x 480
// with its border) at the largest integer scale that fits, centred; in a window smaller
// than one unit, the largest frame of the same shape.  Text modes fill the same frame, so
// that their 640 x 400 cells show at 4:3 as on a monitor.
SDL_Rect picture_rect(int w, int h) {
    SDL_Rect r;
    int scale = std::min(w / kFrameWidth, h / kFrameHeight);
    if (scale >= 1) {
        r.w = kFrameWidth * scale;
        r.h = kFrameHeight * scale;
    } else if (w * kFrameHeight >= h * kFrameWidth) {
        r.h = h;
        r.w = h * kFrameWidth / kFrameHeight;
    } else {
        r.w = w;
        r.h = w * kFrameHeight / kFrameWidth;
    }
    r.x = (w - r.w) / 2;
    r.y = (h - r.h) / 2;
    return r;
}

// A GL renderer that draws in software (no GPU, as under Xvfb) costs more than SDL's own
// software renderer.
bool renders_without_gpu(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0)
        return false;
    if (std::strcmp(info.name, "software") == 0)
        return false;
    if (std::strncmp(info.name, "opengl", 6) != 0)
        return false;
    using GetString = const unsigned char* (*)(unsigned);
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

}  // namespace

bool window_open(SdlWindow& w, const char* name) {
    w.name = name;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
        std::strcmp(driver, "dummy") == 0)
        return false;
    int scale = 1;
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        while (kFrameWidth * (scale + 1) <= usable.w && kFrameHeight * (scale + 1) <= usable.h)
            ++scale;
    }
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0)
        w.frame_ns = 1000000000LL / mode.refresh_rate;
    w.window = SDL_CreateWindow(name, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                kFrameWidth * scale, kFrameHeight * scale, SDL_WINDOW_RESIZABLE);
    if (w.window == nullptr)
        return false;
    SDL_SetWindowMinimumSize(w.window, kFrameWidth / 2, kFrameHeight / 2);
    w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_ACCELERATED);
    if (w.renderer != nullptr && renders_without_gpu(w.renderer)) {
        SDL_DestroyRenderer(w.renderer);
        w.renderer = nullptr;
    }
    if (w.renderer == nullptr) {
        // The window surface of the software renderer must not go through GL either.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
    }
    // A window without a surface of its own (Wayland) has only the GL renderer.
    if (w.renderer == nullptr)
        w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_ACCELERATED);
    if (w.renderer == nullptr)
        return false;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  pc::kVgaMaxWidth, pc::kVgaMaxHeight);
    return w.texture != nullptr;
}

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

void window_present(SdlWindow& w, int64_t now_ns) {
    bool blink = (now_ns / kBlinkHalfNs) % 2 == 0;
    uint64_t change = pc::vga_change_count();
    w.next_present_ns = now_ns + w.frame_ns;
    if (!w.dirty && change == w.presented_change && blink == w.presented_blink)
        return;
    int width = 0, height = 0;
    pc::vga_render(w.pixels, &width, &height, blink);
    if (width <= 0 || height <= 0 || width > pc::kVgaMaxWidth || height > pc::kVgaMaxHeight)
        return;
    SDL_Rect src{0, 0, width, height};
    SDL_UpdateTexture(w.texture, &src, w.pixels, int(sizeof(uint32_t)) * width);
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(w.renderer, &ow, &oh);
    SDL_Rect dst = picture_rect(ow, oh);
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    SDL_RenderClear(w.renderer);
    SDL_RenderCopy(w.renderer, w.texture, &src, &dst);
    SDL_RenderPresent(w.renderer);
    w.presented_change = change;
    w.presented_blink = blink;
    w.dirty = false;
}

void window_mark_dirty(SdlWindow& w) {
    w.dirty = true;
}

void window_toggle_fullscreen(SdlWindow& w) {
    bool full = (SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(w.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    w.dirty = true;
}

void window_save_screenshot(const SdlWindow& w) {
    time_t t = time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string base = std::string(w.name) + "-" + stamp;
    std::string path = base + ".png";
    for (int n = 2; access(path.c_str(), F_OK) == 0; ++n)
        path = base + "-" + std::to_string(n) + ".png";
    if (!save_picture_png(path.c_str()))
        std::fprintf(stderr, "%s: cannot save the picture %s\n", w.name, path.c_str());
}
