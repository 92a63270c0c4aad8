// The host of a desktop: the emulated screen in an SDL window, the keyboard as the BIOS
// delivers it, the card's inputs recorded through SDL audio capture.
//
// Host keys (never seen by the program): Alt+Enter full screen on and off; PrintScreen or
// Alt+S saves the emulated screen as NAME-YYYYMMDD-HHMMSS.png in the current folder;
// Ctrl-C and Ctrl-Break ask the program to end (break request, status 0), as does closing
// the window; SIGINT and SIGTERM end it with status 128 + the signal number.
#include <SDL.h>
#include <dlfcn.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/common/picture_png.h"
#include "host/host.h"
#include "host/machine_options.h"
#include "host/sdl/sdl_audio.h"
#include "host/sdl/sdl_keys.h"
#include "pc/pc.h"
#include "pc/sound_card.h"
#include "pc/vga.h"

namespace {

// ALSA prints its own complaints on standard error when there is no sound card or server to
// record from; the host says once what it could not open instead.  The library is the one
// SDL loads later, so the quiet handler stays in place for it.
void quiet_alsa_messages_handler(const char*, int, const char*, int, const char*, ...) {}

void quiet_alsa_messages() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (alsa == nullptr)
        return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set != nullptr)
        set(quiet_alsa_messages_handler);
}

// The graphics picture with its border: one unit of the window's scale.
constexpr int kFrameWidth = 672;
constexpr int kFrameHeight = 512;
constexpr int64_t kMs = 1000000;
// A frame that finds fewer new samples than this since the last frame that ran at once
// finds nothing new; the keyboard test then waits up to 1 ms before it answers.
constexpr uint64_t kNewSamples = 256;
constexpr int64_t kPaceWaitNs = 1 * kMs;
constexpr int64_t kEventPumpNs = 4 * kMs;
constexpr int64_t kAudioCheckNs = 20 * kMs;
constexpr int64_t kBlinkHalfNs = 267 * kMs;

std::atomic<int> g_signal{0};

void on_signal(int sig) {
    g_signal.store(sig);
}

int64_t mono_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct SdlHost {
    const char* name = "";
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool display = false;
    bool audio = false;
    bool no_display_break_sent = false;
    std::string no_display_reason;
    int64_t frame_ns = 16666667;  // the display's refresh period
    int64_t next_present_ns = 0;
    uint64_t presented_change = ~uint64_t(0);
    bool presented_blink = false;
    bool dirty = true;  // resized, exposed: present again
    int64_t next_pump_ns = 0;
    int64_t next_audio_ns = 0;
    uint64_t samples_at_last_frame = 0;
    bool key_pushed = false;
    uint32_t pixels[pc::kVgaMaxWidth * pc::kVgaMaxHeight];
};

SdlHost g_host;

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

void present(SdlHost& h, int64_t now) {
    bool blink = (now / kBlinkHalfNs) % 2 == 0;
    uint64_t change = pc::vga_change_count();
    h.next_present_ns = now + h.frame_ns;
    if (!h.dirty && change == h.presented_change && blink == h.presented_blink)
        return;
    int w = 0, hgt = 0;
    pc::vga_render(h.pixels, &w, &hgt, blink);
    if (w <= 0 || hgt <= 0 || w > pc::kVgaMaxWidth || hgt > pc::kVgaMaxHeight)
        return;
    SDL_Rect src{0, 0, w, hgt};
    SDL_UpdateTexture(h.texture, &src, h.pixels, int(sizeof(uint32_t)) * w);
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(h.renderer, &ow, &oh);
    SDL_Rect dst = picture_rect(ow, oh);
    SDL_SetRenderDrawColor(h.renderer, 0, 0, 0, 255);
    SDL_RenderClear(h.renderer);
    SDL_RenderCopy(h.renderer, h.texture, &src, &dst);
    SDL_RenderPresent(h.renderer);
    h.presented_change = change;
    h.presented_blink = blink;
    h.dirty = false;
}

void save_screenshot(SdlHost& h) {
    time_t t = time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string base = std::string(h.name) + "-" + stamp;
    std::string path = base + ".png";
    for (int n = 2; access(path.c_str(), F_OK) == 0; ++n)
        path = base + "-" + std::to_string(n) + ".png";
    if (!save_picture_png(path.c_str()))
        std::fprintf(stderr, "%s: cannot save the picture %s\n", h.name, path.c_str());
}

void handle_event(SdlHost& h, const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            pc::request_break(0);
            break;
        case SDL_WINDOWEVENT:
            h.dirty = true;
            break;
        case SDL_KEYDOWN: {
            KeyResult k =
                translate_key(e.key.keysym.scancode, e.key.keysym.sym, uint16_t(e.key.keysym.mod));
            switch (k.action) {
                case KeyAction::push:
                    pc::push_key(k.word);  // a full buffer drops the key, as the BIOS does
                    h.key_pushed = true;
                    break;
                case KeyAction::toggle_fullscreen:
                    if (e.key.repeat == 0) {
                        bool full = (SDL_GetWindowFlags(h.window) & SDL_WINDOW_FULLSCREEN) != 0;
                        SDL_SetWindowFullscreen(h.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
                        h.dirty = true;
                    }
                    break;
                case KeyAction::screenshot:
                    if (e.key.repeat == 0)
                        save_screenshot(h);
                    break;
                case KeyAction::request_break:
                    pc::request_break(0);
                    break;
                case KeyAction::ignore:
                    break;
            }
            break;
        }
        case SDL_AUDIODEVICEREMOVED:
            if (e.adevice.iscapture != 0)
                audio_device_removed(e.adevice.which);
            break;
        default:
            break;
    }
}

// Events, signals, the capture devices and the picture, from any hook.
void service(SdlHost& h, bool force_pump) {
    int sig = g_signal.exchange(0);
    if (sig != 0)
        pc::request_break(128 + sig);
    if (!h.display) {
        return;
    }
    int64_t now = mono_ns();
    if (force_pump || now >= h.next_pump_ns) {
        h.next_pump_ns = now + kEventPumpNs;
        SDL_Event e;
        while (SDL_PollEvent(&e) != 0)
            handle_event(h, e);
    }
    if (h.audio && now >= h.next_audio_ns) {
        h.next_audio_ns = now + kAudioCheckNs;
        audio_follow_card();
    }
    if (now >= h.next_present_ns)
        present(h, now);
}

void hook_poll(void* ctx) {
    service(*static_cast<SdlHost*>(ctx), false);
}

// One frame of the analyzer ends here.  Without a display the program is asked to end at
// its first frame, when its exit sequence can undo everything it set up.
void hook_keyboard_test(void* ctx) {
    auto& h = *static_cast<SdlHost*>(ctx);
    if (!h.display) {
        if (!h.no_display_break_sent) {
            h.no_display_break_sent = true;
            std::fprintf(stderr, "%s: no display to open a window on (%s); ending.\n", h.name,
                         h.no_display_reason.c_str());
            pc::request_break(1);
        }
        return;
    }
    h.key_pushed = false;
    service(h, false);  // the wait below takes the events that come meanwhile
    uint64_t samples = pc::sb_samples_recorded();
    int64_t now = mono_ns();
    bool nothing_new =
        !h.key_pushed && samples - h.samples_at_last_frame < kNewSamples && now < h.next_present_ns;
    if (!nothing_new) {
        h.samples_at_last_frame = samples;
        return;
    }
    int64_t until = now + kPaceWaitNs;
    if (until > h.next_present_ns)
        until = h.next_present_ns;
    SDL_Event e;
    int ms = int((until - now + kMs - 1) / kMs);
    if (ms > 0 && SDL_WaitEventTimeout(&e, ms) != 0)
        handle_event(h, e);
}

// The program waits until deadline_ns (or a key): sleep on the event queue meanwhile.
void hook_idle(void* ctx, int64_t deadline_ns) {
    auto& h = *static_cast<SdlHost*>(ctx);
    int64_t now = pc::now_ns();
    if (deadline_ns <= now)
        return;
    int64_t wait = deadline_ns - now;
    if (!h.display) {
        timespec ts{time_t(wait / 1000000000), long(wait % 1000000000)};
        nanosleep(&ts, nullptr);
        return;
    }
    int64_t to_present = h.next_present_ns - mono_ns();
    if (to_present < wait)
        wait = to_present > 0 ? to_present : 0;
    SDL_Event e;
    int ms = int(wait / kMs);
    if (ms > 0) {
        if (SDL_WaitEventTimeout(&e, ms) != 0)
            handle_event(h, e);
    } else if (wait > 0) {
        timespec ts{0, long(wait)};
        nanosleep(&ts, nullptr);
    }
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

bool open_window(SdlHost& h) {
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
        h.frame_ns = 1000000000LL / mode.refresh_rate;
    h.window = SDL_CreateWindow(h.name, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                kFrameWidth * scale, kFrameHeight * scale, SDL_WINDOW_RESIZABLE);
    if (h.window == nullptr)
        return false;
    SDL_SetWindowMinimumSize(h.window, kFrameWidth / 2, kFrameHeight / 2);
    h.renderer = SDL_CreateRenderer(h.window, -1, SDL_RENDERER_ACCELERATED);
    if (h.renderer != nullptr && renders_without_gpu(h.renderer)) {
        SDL_DestroyRenderer(h.renderer);
        h.renderer = nullptr;
    }
    if (h.renderer == nullptr) {
        // The window surface of the software renderer must not go through GL either.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        h.renderer = SDL_CreateRenderer(h.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (h.renderer == nullptr)
        return false;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    h.texture = SDL_CreateTexture(h.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  pc::kVgaMaxWidth, pc::kVgaMaxHeight);
    return h.texture != nullptr;
}

void close_window(SdlHost& h) {
    if (h.texture != nullptr)
        SDL_DestroyTexture(h.texture);
    if (h.renderer != nullptr)
        SDL_DestroyRenderer(h.renderer);
    if (h.window != nullptr)
        SDL_DestroyWindow(h.window);
    h.texture = nullptr;
    h.renderer = nullptr;
    h.window = nullptr;
}

}  // namespace

int host_run(const char* program_name, void (*entry)(), int argc, char** argv) {
    (void)argc;
    (void)argv;
    SdlHost& h = g_host;
    h.name = program_name;

    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    struct sigaction old_int {
    }, old_term{};
    sigaction(SIGINT, &sa, &old_int);
    sigaction(SIGTERM, &sa, &old_term);

    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_INCLUDE_MONITORS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Without a display server to talk to, SDL would only probe and fall back to its
    // offscreen driver.
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr && v[0] != 0;
    };
    const bool server = set("DISPLAY") || set("WAYLAND_DISPLAY") || set("SDL_VIDEODRIVER");
    const bool video = server && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    h.display = video && open_window(h);
    if (!h.display) {
        const char* driver = video ? SDL_GetCurrentVideoDriver() : nullptr;
        h.no_display_reason = !server             ? "neither DISPLAY nor WAYLAND_DISPLAY is set"
                              : driver != nullptr ? std::string("video driver ") + driver
                                                  : std::string(SDL_GetError());
        close_window(h);
    } else {
        quiet_alsa_messages();
        h.audio = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        if (!h.audio)
            std::fprintf(stderr, "%s: no sound: %s\n", program_name, SDL_GetError());
    }

    pc::HostHooks hooks;
    hooks.ctx = &h;
    hooks.poll = hook_poll;
    hooks.keyboard_test = hook_keyboard_test;
    hooks.idle = hook_idle;
    pc::machine_reset(machine_config_from_environment(), hooks);
    if (h.display)
        present(h, mono_ns());
    int status = pc::run_program(entry);

    if (h.audio)
        audio_close_all();
    close_window(h);
    SDL_Quit();
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    if (!h.display && status == 0)
        status = 1;
    return status;
}
