// The window face: the emulated screen in an SDL window (sdl_window), the keyboard as the
// BIOS delivers it (sdl_keys).  Its own keys, never seen by the program: Tab and Shift+Tab
// step the selected input's source where the run records (the analyzer); Alt+Enter full
// screen on and off; PrintScreen or Alt+S saves the emulated screen as a PNG file in the
// current folder; Ctrl-C and Ctrl-Break ask the program to end (break request, status 0), as
// does closing the window.  What the program leaves on its text screen when it ends is also
// written to standard output.  A key the full BIOS buffer cannot take yet stays in SDL's
// event queue, and so do the program's keys behind it, until the program has read a key:
// keys typed faster than the program reads them all come, in order.  Everything else behind
// them (closing the window, Ctrl-C, the face's own keys, an exposed or resized window) is
// taken at once, past them.  Held down, Tab and Shift+Tab step the source once.
//
// Only the displays named by DISPLAY and WAYLAND_DISPLAY (or the driver SDL_VIDEODRIVER
// names) are tried.  Without one the face does not open: its reason, with SDL's own, is said
// when the program is told to end (status 1), unless another face shows it.  Waits sleep on
// SDL's event queue; the core's signal thread wakes them with an event of the face's own.
#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/core/bios_keys.h"
#include "host/core/core.h"
#include "host/core/picture_png.h"
#include "host/window/sdl_keys.h"
#include "host/window/sdl_window.h"
#include "pc/pc.h"

namespace {

constexpr int64_t kMs = 1000000;
// The events taken past the waiting keys at one pass through SDL's queue.
constexpr int kTakenPerPass = 64;

struct WindowFace {
    SdlWindow window;
    bool open = false;
};

WindowFace g_face;
std::atomic<uint32_t> g_wake_event{0};

bool set(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != 0;
}

int64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool usable(const HostRun&) {
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("SDL_VIDEODRIVER");
}

FaceOpen open(const HostRun& run, pc::MachineConfig*) {
    WindowFace& f = g_face;
    FaceOpen answer;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Without a display server to talk to, SDL would only probe and fall back to its
    // offscreen driver; it would do the same for a display that cannot be reached, so only
    // the drivers of the displays named are tried, and the reason is SDL's own.
    const bool x11 = set("DISPLAY"), wayland = set("WAYLAND_DISPLAY");
    const bool server = usable(run);
    if (server && !set("SDL_VIDEODRIVER"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland");
    const bool video = server && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    f.open = video && window_open(f.window, run.program.name);
    if (f.open) {
        const uint32_t wake = SDL_RegisterEvents(1);
        g_wake_event.store(wake == uint32_t(-1) ? 0 : wake);
        answer.shown = true;
        return answer;
    }
    const char* driver = video ? SDL_GetCurrentVideoDriver() : nullptr;
    const bool shows_nothing =
        driver != nullptr && (std::string(driver) == "offscreen" || std::string(driver) == "dummy");
    const std::string why = !server             ? "neither DISPLAY nor WAYLAND_DISPLAY is set"
                            : shows_nothing     ? std::string("video driver ") + driver
                            : driver != nullptr ? std::string(driver) + ": " + SDL_GetError()
                                                : std::string(SDL_GetError());
    answer.reason = "no display to open a window on (" + why + ")";
    window_close(f.window);
    SDL_Quit();
    return answer;
}

// Whether the key is Tab or Shift+Tab where they step the source: the face's own.
bool steps_source(const KeyResult& k) {
    return k.action == KeyAction::push && (k.word == kWordTab || k.word == kWordBackTab) &&
           core_steps_sources();
}

void handle_event(WindowFace& f, const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            pc::request_break(0);
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                window_keep_minimum_size(f.window, e.window.data1, e.window.data2);
            window_mark_dirty(f.window);
            core_picture_dirty();
            break;
        case SDL_KEYDOWN: {
            KeyResult k =
                translate_key(e.key.keysym.scancode, e.key.keysym.sym, uint16_t(e.key.keysym.mod));
            switch (k.action) {
                case KeyAction::push:
                    if (steps_source(k)) {
                        if (e.key.repeat == 0)
                            core_step_source(k.word == kWordTab ? 1 : -1);
                        break;
                    }
                    pc::push_key(k.word);  // take_input saw room for it
                    break;
                case KeyAction::toggle_fullscreen:
                    if (e.key.repeat == 0) {
                        window_toggle_fullscreen(f.window);
                        core_picture_dirty();
                    }
                    break;
                case KeyAction::screenshot:
                    if (e.key.repeat == 0)
                        save_screenshot(core_program().name);
                    break;
                case KeyAction::request_break:
                    pc::request_break(0);
                    break;
                case KeyAction::ignore:
                    break;
            }
            break;
        }
        default:
            break;
    }
}

// Whether the event is a key for the program.
bool program_key(const SDL_Event& e) {
    if (e.type != SDL_KEYDOWN)
        return false;
    const KeyResult k =
        translate_key(e.key.keysym.scancode, e.key.keysym.sym, uint16_t(e.key.keysym.mod));
    return k.action == KeyAction::push && !steps_source(k);
}

// The events of one pass through SDL's queue that are no key for the program, taken out of
// it in their order (as many as fit).
struct TakenEvents {
    SDL_Event events[kTakenPerPass];
    int count = 0;
};

int take_unless_program_key(void* data, SDL_Event* e) {
    auto& taken = *static_cast<TakenEvents*>(data);
    if (taken.count == kTakenPerPass || program_key(*e))
        return 1;  // stays
    taken.events[taken.count++] = *e;
    return 0;
}

// With the program's keys waiting in SDL's queue, what else is in it behind them: taken out
// under the queue's lock, handled after it.
void take_past_waiting_keys() {
    for (;;) {
        TakenEvents taken;
        SDL_FilterEvents(take_unless_program_key, &taken);
        for (int i = 0; i < taken.count; ++i)
            handle_event(g_face, taken.events[i]);
        if (taken.count < kTakenPerPass)
            return;
    }
}

void take_input() {
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
        if (pc::key_buffer_full() && program_key(e)) {
            take_past_waiting_keys();
            return;  // the keys wait for the program to read one
        }
        SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        handle_event(g_face, e);
    }
}

bool visible() {
    return window_visible(g_face.window);
}

bool present(int64_t now) {
    window_present(g_face.window, now);
    return true;
}

int64_t frame_period_ns() {
    return g_face.window.frame_ns;
}

// A frame's start is kept to the microsecond, so its last part of a millisecond is slept on
// its own; an event wait may end up to a millisecond late, in one sleep.  The events stay in
// SDL's queue until take_input takes them (a key behind a full BIOS buffer waits there).
bool wait(int64_t until_ns, FaceWait kind) {
    int got = 0;
    if (until_ns == pc::kNoDeadline) {
        got = SDL_WaitEvent(nullptr);
    } else {
        const int64_t left = until_ns - now_ns();
        if (left <= 0)
            return false;
        if (kind == FaceWait::frame && left < kMs) {
            timespec ts{0, long(left)};
            nanosleep(&ts, nullptr);
            return false;
        }
        const int64_t ms = kind == FaceWait::event ? (left + kMs - 1) / kMs : left / kMs;
        got = SDL_WaitEventTimeout(nullptr, int(std::min<int64_t>(ms, 1 << 30)));
    }
    if (got != 0)
        take_input();
    return false;
}

void wake() {
    const uint32_t wake = g_wake_event.load();
    if (wake != 0) {
        SDL_Event e{};
        e.type = wake;
        SDL_PushEvent(&e);
    }
}

// The title is UTF-8; Xlib converts it by the C library's character type, which is "C" in
// this program, so it is set under a UTF-8 character type.
void set_title(const char* title) {
    WindowFace& f = g_face;
    if (f.window.window == nullptr)
        return;
    const char* old = setlocale(LC_CTYPE, nullptr);
    std::string before = old != nullptr ? old : "C";
    bool switched = setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    SDL_SetWindowTitle(f.window.window, title);
    if (switched)
        setlocale(LC_CTYPE, before.c_str());
}

bool close() {
    g_wake_event.store(0);
    window_close(g_face.window);
    SDL_Quit();
    g_face.open = false;
    return true;
}

}  // namespace

extern const FaceDriver kWindowFace;
// clang-format off
const FaceDriver kWindowFace{.name = "window", .usable = usable, .now_ns = now_ns, .open = open,
                             .take_input = take_input, .visible = visible, .present = present,
                             .frame_period_ns = frame_period_ns, .wait = wait, .wake = wake,
                             .set_title = set_title, .close = close, .exit_text = true,
                             .blink_phases = true};
// clang-format on
