// The host of a desktop: the emulated screen in an SDL window, the keyboard as the BIOS
// delivers it, the card's selected input recorded from the sound server (sdl_audio).
//
// Host keys (never seen by the program): Alt+Enter full screen on and off; PrintScreen or
// Alt+S saves the emulated screen as NAME-YYYYMMDD-HHMMSS.png in the current folder;
// Ctrl-C and Ctrl-Break ask the program to end (break request, status 0), as does closing
// the window; SIGINT and SIGTERM end it with status 128 + the signal number.  A refused test
// option of the machine (machine_options.h) ends it before anything opens, status 2.
//
// Here the machine's hooks: events, signals and the capture devices are served from every
// hook, and a frame that finds no new samples, no key and no picture due waits a little on
// the event queue.  The window and its picture are in sdl_window.
#include <SDL.h>
#include <dlfcn.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host.h"
#include "host/machine_options.h"
#include "host/sdl/sdl_audio.h"
#include "host/sdl/sdl_keys.h"
#include "host/sdl/sdl_window.h"
#include "pc/pc.h"
#include "pc/sound_card.h"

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

constexpr int64_t kMs = 1000000;
// A frame that finds fewer new samples than this since the last frame that ran at once
// finds nothing new; the keyboard test then waits up to 1 ms before it answers.
constexpr uint64_t kNewSamples = 256;
constexpr int64_t kPaceWaitNs = 1 * kMs;
constexpr int64_t kEventPumpNs = 4 * kMs;
constexpr int64_t kAudioCheckNs = 20 * kMs;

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
    SdlWindow window;
    bool display = false;
    bool audio = false;
    bool no_display_break_sent = false;
    std::string no_display_reason;
    int64_t next_pump_ns = 0;
    int64_t next_audio_ns = 0;
    uint64_t samples_at_last_frame = 0;
    bool key_pushed = false;
};

SdlHost g_host;

void handle_event(SdlHost& h, const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            pc::request_break(0);
            break;
        case SDL_WINDOWEVENT:
            window_mark_dirty(h.window);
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
                    if (e.key.repeat == 0)
                        window_toggle_fullscreen(h.window);
                    break;
                case KeyAction::screenshot:
                    if (e.key.repeat == 0)
                        window_save_screenshot(h.window);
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
        case SDL_AUDIODEVICEADDED:
            if (e.adevice.iscapture != 0)
                audio_device_added();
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
        audio_follow_card(now);
    }
    if (now >= h.window.next_present_ns)
        window_present(h.window, now);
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
    bool nothing_new = !h.key_pushed && samples - h.samples_at_last_frame < kNewSamples &&
                       now < h.window.next_present_ns;
    if (!nothing_new) {
        h.samples_at_last_frame = samples;
        return;
    }
    int64_t until = now + kPaceWaitNs;
    if (until > h.window.next_present_ns)
        until = h.window.next_present_ns;
    SDL_Event e;
    int ms = int((until - now + kMs - 1) / kMs);
    if (ms > 0 && SDL_WaitEventTimeout(&e, ms) != 0)
        handle_event(h, e);
}

// The window's title names what the selected input records.  The title is UTF-8; Xlib
// converts it by the C library's character type, which is "C" in this program, so it is
// set under a UTF-8 character type.
void set_window_title(void* ctx, const char* title) {
    auto& h = *static_cast<SdlHost*>(ctx);
    if (h.window.window == nullptr)
        return;
    const char* old = setlocale(LC_CTYPE, nullptr);
    std::string before = old != nullptr ? old : "C";
    bool switched = setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    SDL_SetWindowTitle(h.window.window, title);
    if (switched)
        setlocale(LC_CTYPE, before.c_str());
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
    int64_t to_present = h.window.next_present_ns - mono_ns();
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

}  // namespace

int host_run(const char* program_name, void (*entry)(), int argc, char** argv) {
    (void)argc;
    (void)argv;
    pc::MachineConfig config;
    if (!machine_config_from_environment(program_name, &config))
        return kBadMachineOptionStatus;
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
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Without a display server to talk to, SDL would only probe and fall back to its
    // offscreen driver.
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr && v[0] != 0;
    };
    const bool server = set("DISPLAY") || set("WAYLAND_DISPLAY") || set("SDL_VIDEODRIVER");
    const bool video = server && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    h.display = video && window_open(h.window, program_name);
    if (!h.display) {
        const char* driver = video ? SDL_GetCurrentVideoDriver() : nullptr;
        h.no_display_reason = !server             ? "neither DISPLAY nor WAYLAND_DISPLAY is set"
                              : driver != nullptr ? std::string("video driver ") + driver
                                                  : std::string(SDL_GetError());
        window_close(h.window);
    } else {
        quiet_alsa_messages();
        audio_start(program_name, AudioHooks{&h, set_window_title});
        h.audio = true;
    }

    pc::HostHooks hooks;
    hooks.ctx = &h;
    hooks.poll = hook_poll;
    hooks.keyboard_test = hook_keyboard_test;
    hooks.idle = hook_idle;
    pc::machine_reset(config, hooks);
    if (h.display)
        window_present(h.window, mono_ns());
    int status = pc::run_program(entry);

    if (h.audio)
        audio_close_all();
    window_close(h.window);
    SDL_Quit();
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    if (!h.display && status == 0)
        status = 1;
    return status;
}
