// The host of a desktop: the emulated screen in an SDL window, the keyboard as the BIOS
// delivers it, the card's selected input recorded from the sound server (sdl_audio).
//
// Host keys (never seen by the program): Alt+Enter full screen on and off; PrintScreen or
// Alt+S saves the emulated screen as NAME-YYYYMMDD-HHMMSS.png in the current folder;
// Ctrl-C and Ctrl-Break ask the program to end (break request, status 0), as does closing
// the window; SIGINT, SIGTERM, SIGHUP and SIGQUIT end it with status 128 + the signal
// number.  A refused test option of the machine (machine_options.h), or a sound file of
// --play or --record that cannot be used, ends it before anything opens, status 2.  What
// the program leaves on its text screen when it ends in its window is also written to
// standard output.
// Without a display, on a terminal (or with --terminal), the terminal host (host/tty) runs
// the program instead; --window keeps it here.
//
// Here the machine's hooks: events, signals and the capture devices are served from every
// hook; the frames are paced to the display's refresh at the keyboard test, and every wait
// sleeps on the event queue until the next thing due.  The window and its picture are in
// sdl_window.
#include <SDL.h>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/common/cp437.h"
#include "host/common/host_options.h"
#include "host/host.h"
#include "host/machine_options.h"
#include "host/sdl/sdl_audio.h"
#include "host/sdl/sdl_keys.h"
#include "host/sdl/sdl_window.h"
#include "host/tty/tty_host.h"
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
constexpr int64_t kEventPumpNs = 4 * kMs;
constexpr int64_t kAudioCheckNs = 20 * kMs;
// The longest sleep of a wait for a key between two looks at the devices: less than the four
// blocks the card catches up with at once at its highest rate (90 ms at 45454 samples/s).
constexpr int64_t kKeyWaitWakeNs = 60 * kMs;
constexpr int64_t kForever = INT64_MAX;
// Without a window, a wait with nothing due looks again this often.
constexpr int64_t kNoWindowWaitNs = 10 * kMs;

// The signals that end the program (status 128 + the signal).  They are blocked in every
// thread; one thread takes them with sigwait and wakes the event queue, so a sleep on it
// ends at once.
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
std::atomic<int> g_signal{0};
std::atomic<bool> g_signal_thread_stop{false};
std::atomic<uint32_t> g_wake_event{0};

void* signal_thread(void* arg) {
    const sigset_t* set = static_cast<const sigset_t*>(arg);
    for (;;) {
        int sig = 0;
        if (sigwait(set, &sig) != 0)
            continue;
        if (g_signal_thread_stop.load())
            return nullptr;
        g_signal.store(sig);
        const uint32_t wake = g_wake_event.load();
        if (wake != 0) {
            SDL_Event e{};
            e.type = wake;
            SDL_PushEvent(&e);
        }
    }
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
    bool key_pushed = false;
    // Pacing of the frames: when the next frame starts (monotonic clock), how long the
    // last frames took, and when the frame now running started.
    int64_t next_frame_ns = 0;
    int64_t frame_work_ns = 2 * kMs;
    int64_t frame_started_ns = 0;
    uint64_t change_at_last_frame = 0;
    uint64_t writes_at_last_frame = 0;
};

SdlHost g_host;

bool display_server_named() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr && v[0] != 0;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("SDL_VIDEODRIVER");
}

// Without a display the terminal shows the program, if there is one.
int run_in_terminal(const char* program_name, void (*entry)(), int argc, char** argv) {
    quiet_alsa_messages();
    return tty_host_run(program_name, entry, argc, argv);
}

void handle_event(SdlHost& h, const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            pc::request_break(0);
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                window_keep_minimum_size(h.window, e.window.data1, e.window.data2);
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

void take_signal() {
    int sig = g_signal.exchange(0);
    if (sig != 0)
        pc::request_break(128 + sig);
}

// Events, signals and the capture devices, from any hook.
void service(SdlHost& h, bool force_pump) {
    take_signal();
    if (!h.display)
        return;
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
}

// Sleeps on the event queue until until_ns (monotonic clock; kForever: no limit), taking
// the events that come meanwhile; a key, a signal or a break request ends the sleep at
// once, and so does any event when any_event is set.
void sleep_on_events(SdlHost& h, int64_t until_ns, bool any_event) {
    for (;;) {
        take_signal();
        if (h.key_pushed || pc::key_buffered() || pc::break_requested())
            return;
        int64_t now = mono_ns();
        if (now >= until_ns)
            return;
        SDL_Event e;
        int got = 0;
        if (until_ns == kForever) {
            got = SDL_WaitEvent(&e);
        } else {
            int64_t left = until_ns - now;
            // A frame's start is kept to the microsecond, so its last part of a millisecond
            // is slept on its own; any other wait may end up to a millisecond late, in one
            // sleep.
            if (!any_event && left < kMs) {
                timespec ts{0, long(left)};
                nanosleep(&ts, nullptr);
                continue;
            }
            const int64_t ms = any_event ? (left + kMs - 1) / kMs : left / kMs;
            got = SDL_WaitEventTimeout(&e, int(std::min<int64_t>(ms, 1 << 30)));
        }
        if (got != 0) {
            handle_event(h, e);
            while (SDL_PollEvent(&e) != 0)
                handle_event(h, e);
            if (any_event)
                return;
        }
    }
}

// Machine clock (now_ns) to the monotonic clock of the window.
int64_t mono_from_machine(int64_t machine_ns) {
    if (machine_ns == pc::kNoDeadline)
        return kForever;
    return mono_ns() + (machine_ns - pc::now_ns());
}

void hook_poll(void* ctx) {
    service(*static_cast<SdlHost*>(ctx), false);
}

// One frame of the analyzer ends here; the host gives the frames the pace of the display.
// The picture goes to the window right after the frame that changed it, then the host
// sleeps on the event queue until the next frame is due, one refresh period after the last
// one: a frame runs, takes its samples and draws, and its picture is shown.  A key ends the
// sleep, and a key that waits already means no sleep, so every key is answered in the next
// frame and two keys take two frames.  While the window cannot be seen nothing is drawn and
// the frames follow the card's blocks, as they do while frames change nothing on the screen
// (any event then runs a frame, which draws what the event asks for).  Without a display
// the program is asked to end at its first frame, when its exit sequence can undo
// everything it set up.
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
    int64_t now = mono_ns();
    if (h.frame_started_ns != 0)
        h.frame_work_ns = (h.frame_work_ns * 7 + (now - h.frame_started_ns)) / 8;
    h.key_pushed = false;
    service(h, true);
    const int64_t period = h.window.frame_ns;
    if (!window_visible(h.window)) {
        if (h.audio)
            audio_set_still(false, now);
        sleep_on_events(h, mono_from_machine(pc::next_device_event()), true);
        h.next_frame_ns = 0;
        h.frame_started_ns = mono_ns();
        return;
    }
    window_present(h.window, now);
    if (h.key_pushed || pc::key_buffered()) {
        h.frame_started_ns = mono_ns();
        return;
    }
    // A frame that wrote nothing on the screen (a frozen picture: the program only tests the
    // keyboard) shows nothing the card records: the next one need not come before a key or
    // an event, and the card catches up with a few blocks at once.
    const uint64_t change = pc::vga_change_count();
    const uint64_t writes = pc::vga_write_count();
    const bool idle = change == h.change_at_last_frame && writes == h.writes_at_last_frame;
    h.change_at_last_frame = change;
    h.writes_at_last_frame = writes;
    if (h.audio)
        audio_set_still(idle, now);
    if (idle) {
        const int64_t until = mono_from_machine(pc::next_device_event());
        sleep_on_events(h, std::max(until, mono_ns() + kKeyWaitWakeNs), true);
        h.next_frame_ns = 0;
        h.frame_started_ns = mono_ns();
        return;
    }
    // The next frame starts one period after this one, early by the work it takes so that
    // its picture is ready by the next refresh; a machine that fell behind starts afresh.
    h.next_frame_ns += period;
    if (h.next_frame_ns < now - period || h.next_frame_ns > now + period)
        h.next_frame_ns = now + period - std::min(h.frame_work_ns + kMs, period / 2);
    sleep_on_events(h, h.next_frame_ns, false);
    h.frame_started_ns = mono_ns();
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

// The program waits until deadline_ns (machine clock) or a key: sleep on the event queue
// meanwhile, waking for a picture that changed (once per refresh) and for the blink phase
// when anything on the screen blinks.
void hook_idle(void* ctx, int64_t deadline_ns) {
    auto& h = *static_cast<SdlHost*>(ctx);
    h.frame_started_ns = 0;
    h.key_pushed = false;
    if (!h.display) {
        take_signal();
        int64_t wait =
            deadline_ns == pc::kNoDeadline ? kNoWindowWaitNs : deadline_ns - pc::now_ns();
        wait = std::min(wait, kNoWindowWaitNs);
        if (wait > 0) {
            timespec ts{time_t(wait / 1000000000), long(wait % 1000000000)};
            nanosleep(&ts, nullptr);
        }
        return;
    }
    int64_t until = mono_from_machine(deadline_ns);
    int64_t now = mono_ns();
    // A program that waits for a key (the help page, a frozen picture) looks at nothing its
    // devices do before the key: the card's block ends need not wake the host one by one,
    // the card catches up with a few blocks at once when it wakes.
    if (pc::waiting_for_key()) {
        if (h.audio)
            audio_set_still(true, now);
        until = std::max(until, now + kKeyWaitWakeNs);
    }
    if (until <= now)
        return;
    if (window_visible(h.window)) {
        if (window_picture_changed(h.window, now)) {
            int64_t due = h.window.last_present_ns + h.window.frame_ns;
            if (now >= due)
                window_present(h.window, now);
            else
                until = std::min(until, due);
        }
        int64_t blink = window_next_blink_ns(now);
        if (blink >= 0)
            until = std::min(until, blink);
    }
    sleep_on_events(h, until, true);
}

// What the program leaves on its text screen stays there, as on a DOS screen: the
// non-blank rows go to standard output, trailing blanks dropped, as UTF-8.
void print_text_screen() {
    const uint8_t mode = pc::mem_read8(pc::kBdaVideoMode);
    if (mode != 3 && mode != 7 && mode != 2 && mode != 0 && mode != 1)
        return;
    const uint32_t base = mode == 7 ? pc::kTextMemoryMono : pc::kTextMemoryColour;
    const int columns = pc::mem_read16(pc::kBdaColumns);
    const int rows = pc::mem_read8(pc::kBdaRowsMinusOne) + 1;
    if (columns <= 0 || columns > 132 || rows > 60)
        return;
    std::string out;
    for (int row = 0; row < rows; ++row) {
        std::string line;
        size_t kept = 0;
        for (int col = 0; col < columns; ++col) {
            uint8_t ch = pc::mem_read8(base + uint32_t(row * columns + col) * 2);
            char bytes[4];
            int n = utf8_encode(cp437_to_unicode(ch), bytes);
            line.append(bytes, size_t(n));
            if (ch != ' ' && ch != 0)
                kept = line.size();
        }
        line.resize(kept);
        if (!line.empty())
            out += line + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

// The ending signals go back to the process as they were before host_run.
void stop_signal_thread(bool started, pthread_t thread, const sigset_t& old_mask) {
    if (started) {
        g_signal_thread_stop.store(true);
        pthread_kill(thread, SIGQUIT);
        pthread_join(thread, nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
}

// The window host, or the terminal host where it hands over, on a machine configured so.
int run_host(const char* program_name, void (*entry)(), int argc, char** argv,
             pc::MachineConfig config) {
    const HostChoice choice = host_choice(argc, argv);
    if (choice == HostChoice::terminal ||
        (choice == HostChoice::automatic && !display_server_named() && terminal_usable()))
        return run_in_terminal(program_name, entry, argc, argv);
    SdlHost& h = g_host;
    h.name = program_name;

    // Blocked before any thread starts, so every thread SDL and the sound server make
    // keeps them blocked; the signal thread takes them.
    static sigset_t end_signals;
    sigemptyset(&end_signals);
    for (int sig : kEndSignals)
        sigaddset(&end_signals, sig);
    sigset_t old_mask;
    pthread_sigmask(SIG_BLOCK, &end_signals, &old_mask);
    g_signal_thread_stop.store(false);
    pthread_t signals{};
    const bool signal_thread_started =
        pthread_create(&signals, nullptr, signal_thread, &end_signals) == 0;

    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Without a display server to talk to, SDL would only probe and fall back to its
    // offscreen driver; it would do the same for a display that cannot be reached, so only
    // the drivers of the displays named are tried, and the reason is SDL's own.
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr && v[0] != 0;
    };
    const bool x11 = set("DISPLAY"), wayland = set("WAYLAND_DISPLAY");
    const bool server = x11 || wayland || set("SDL_VIDEODRIVER");
    if (server && !set("SDL_VIDEODRIVER"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland");
    const bool video = server && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    h.display = video && window_open(h.window, program_name);
    if (!h.display && choice == HostChoice::automatic && terminal_usable()) {
        window_close(h.window);
        SDL_Quit();
        stop_signal_thread(signal_thread_started, signals, old_mask);
        return run_in_terminal(program_name, entry, argc, argv);
    }
    if (!h.display) {
        const char* driver = video ? SDL_GetCurrentVideoDriver() : nullptr;
        const bool shows_nothing = driver != nullptr && (std::string(driver) == "offscreen" ||
                                                         std::string(driver) == "dummy");
        h.no_display_reason = !server             ? "neither DISPLAY nor WAYLAND_DISPLAY is set"
                              : shows_nothing     ? std::string("video driver ") + driver
                              : driver != nullptr ? std::string(driver) + ": " + SDL_GetError()
                                                  : std::string(SDL_GetError());
        window_close(h.window);
    } else {
        quiet_alsa_messages();
        audio_start(program_name, AudioHooks{&h, set_window_title});
        h.audio = true;
    }

    if (h.display) {
        const uint32_t wake = SDL_RegisterEvents(1);
        g_wake_event.store(wake == uint32_t(-1) ? 0 : wake);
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

    if (h.display)
        print_text_screen();
    if (h.audio)
        audio_close_all();
    g_wake_event.store(0);
    window_close(h.window);
    SDL_Quit();
    stop_signal_thread(signal_thread_started, signals, old_mask);
    if (!h.display && status == 0)
        status = 1;
    return status;
}

}  // namespace

int host_run(const char* program_name, void (*entry)(), int argc, char** argv) {
    int option_status = 0;
    if (!host_options_let_run(HostKind::desktop, program_name, argc, argv, &option_status))
        return option_status;
    pc::MachineConfig config;
    if (!machine_config_from_environment(program_name, &config))
        return kBadMachineOptionStatus;
    if (!audio_open_files(program_name, sound_file_options(argc, argv), &option_status))
        return option_status;
    int status = run_host(program_name, entry, argc, argv, config);
    audio_close_files();
    return status;
}
