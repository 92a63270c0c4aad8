#include "host/core/core.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "pc/pc.h"
#include "pc/vga.h"

namespace {

constexpr int64_t kMs = 1000000;
// How often the face's input is taken during the program's own work, and how often the
// recording follows the card.
constexpr int64_t kInputNs = 4 * kMs;
constexpr int64_t kFollowNs = 20 * kMs;
// The longest sleep of a wait for a key between two looks at the devices: less than the four
// blocks the card catches up with at once at its highest rate (90 ms at 45454 samples/s).
constexpr int64_t kKeyWaitWakeNs = 60 * kMs;
// Without a face, a wait with nothing due looks again this often.
constexpr int64_t kNoFaceWaitNs = 10 * kMs;
// The blink phases of a text screen (its cursor and blinking characters).
constexpr int64_t kBlinkHalfNs = 267 * kMs;

struct Core {
    HostProgram program;
    const FaceDriver* face = nullptr;
    CoreServices services;
    std::string no_face_reason;
    std::string no_face_hint;
    bool no_face_told = false;
    int64_t next_input_ns = 0;
    int64_t next_follow_ns = 0;
    // Pacing of the frames on a real clock: when the next frame starts, how long the last
    // frames took, and when the frame now running started.
    int64_t next_frame_ns = 0;
    int64_t frame_work_ns = 2 * kMs;
    int64_t frame_started_ns = 0;
    uint64_t change_at_last_frame = 0;
    uint64_t writes_at_last_frame = 0;
    // The picture as the face last took it.
    int64_t last_present_ns = 0;
    uint64_t presented_change = ~uint64_t(0);
    bool presented_blink = false;
    bool dirty = true;
    // What the program wrote to standard output and error while the face owns the terminal.
    std::string kept_stdout;
    std::string kept_stderr;
};

Core g_core;

bool real_clock(const Core& c) {
    return c.face != nullptr && c.face->now_ns != nullptr;
}

// A time of the machine's clock on the face's.
int64_t face_time(const Core& c, int64_t machine_ns) {
    if (machine_ns == pc::kNoDeadline || !real_clock(c))
        return machine_ns;
    return c.face->now_ns() + (machine_ns - pc::now_ns());
}

int64_t next_blink_ns(int64_t now_ns) {
    return (now_ns / kBlinkHalfNs + 1) * kBlinkHalfNs;
}

void take_signal(Core& c) {
    if (c.services.take_signal == nullptr)
        return;
    const int sig = c.services.take_signal();
    if (sig != 0)
        pc::request_break(128 + sig);
}

void set_still(Core& c, bool still, int64_t now) {
    if (c.services.set_still != nullptr)
        c.services.set_still(still, now);
}

// The signal, the face's input and the recording, from any hook.
void service(Core& c, bool force_input) {
    take_signal(c);
    if (c.face == nullptr)
        return;
    if (!real_clock(c)) {
        if (c.face->take_input != nullptr)
            c.face->take_input();
        return;
    }
    const int64_t now = c.face->now_ns();
    if ((force_input || now >= c.next_input_ns) && c.face->take_input != nullptr) {
        c.next_input_ns = now + kInputNs;
        c.face->take_input();
    }
    if (c.services.follow_card != nullptr && now >= c.next_follow_ns) {
        c.next_follow_ns = now + kFollowNs;
        c.services.follow_card(now);
    }
    if (c.services.follow_pictures != nullptr)
        c.services.follow_pictures(now);
}

bool visible(const Core& c) {
    return c.face->visible == nullptr || c.face->visible();
}

bool blinks(const Core& c) {
    return c.face->blink_phases && pc::vga_blinks();
}

bool picture_changed(const Core& c, int64_t now) {
    return c.dirty || pc::vga_change_count() != c.presented_change ||
           (blink_phase_on(now) != c.presented_blink && blinks(c));
}

// The picture to the face, if anything visible changed since it took the last one.
void present(Core& c, int64_t now) {
    if (c.face->present == nullptr || !picture_changed(c, now))
        return;
    const uint64_t change = pc::vga_change_count();
    if (!c.face->present(now))
        return;  // the face cannot take it now: it comes again
    c.presented_change = change;
    c.presented_blink = blink_phase_on(now);
    c.dirty = false;
    c.last_present_ns = now;
}

int64_t frame_period(const Core& c) {
    return c.face->frame_period_ns != nullptr ? c.face->frame_period_ns() : 16666667;
}

// Sleeps on the face until until_ns (its clock; pc::kNoDeadline: no limit), taking its input
// meanwhile; a key, a signal or a break request ends the sleep at once, and so does any
// input when kind is an event wait.
void sleep_on_face(Core& c, int64_t until_ns, FaceWait kind) {
    for (;;) {
        take_signal(c);
        if (pc::key_buffered() || pc::break_requested())
            return;
        if (c.face->now_ns() >= until_ns)
            return;
        int64_t until = until_ns;
        if (c.services.next_picture_ns != nullptr)
            until = std::min(until, c.services.next_picture_ns());
        const bool came = c.face->wait != nullptr && c.face->wait(until, kind);
        service(c, true);
        if (came || kind == FaceWait::event)
            return;
    }
}

// A frame ended (the keyboard test): the picture, then the wait for the next frame.
void paced_frame(Core& c) {
    int64_t now = c.face->now_ns();
    if (c.frame_started_ns != 0)
        c.frame_work_ns = (c.frame_work_ns * 7 + (now - c.frame_started_ns)) / 8;
    service(c, true);
    const int64_t period = frame_period(c);
    if (!visible(c)) {
        set_still(c, false, now);
        sleep_on_face(c, face_time(c, pc::next_device_event()), FaceWait::event);
        c.next_frame_ns = 0;
        c.frame_started_ns = c.face->now_ns();
        return;
    }
    present(c, now);
    if (pc::key_buffered()) {
        c.frame_started_ns = c.face->now_ns();
        return;
    }
    const uint64_t change = pc::vga_change_count();
    const uint64_t writes = pc::vga_write_count();
    const bool idle = change == c.change_at_last_frame && writes == c.writes_at_last_frame;
    c.change_at_last_frame = change;
    c.writes_at_last_frame = writes;
    set_still(c, idle, now);
    if (idle) {
        const int64_t until = face_time(c, pc::next_device_event());
        sleep_on_face(c, std::max(until, c.face->now_ns() + kKeyWaitWakeNs), FaceWait::event);
        c.next_frame_ns = 0;
        c.frame_started_ns = c.face->now_ns();
        return;
    }
    // The next frame starts one period after this one, early by the work it takes so that
    // its picture is ready by the next refresh; a machine that fell behind starts afresh.
    const int64_t early = std::min(c.frame_work_ns + kMs, period / 2);
    c.next_frame_ns += period;
    if (c.next_frame_ns < now - period || c.next_frame_ns > now + period)
        c.next_frame_ns = now + period - early;
    // A face that takes pictures less often than its period (a slow terminal) holds the
    // frames back as long.
    if (c.face->next_picture_ns != nullptr)
        c.next_frame_ns = std::max(c.next_frame_ns, c.face->next_picture_ns(now) - early);
    sleep_on_face(c, c.next_frame_ns, FaceWait::frame);
    c.frame_started_ns = c.face->now_ns();
}

// The program waits until deadline_ns (machine clock) or a key.
void paced_idle(Core& c, int64_t deadline_ns) {
    c.frame_started_ns = 0;
    int64_t until = face_time(c, deadline_ns);
    const int64_t now = c.face->now_ns();
    if (pc::waiting_for_key()) {
        set_still(c, true, now);
        until = std::max(until, now + kKeyWaitWakeNs);
    }
    if (until <= now)
        return;
    if (visible(c)) {
        if (picture_changed(c, now)) {
            int64_t due = c.last_present_ns + frame_period(c);
            if (c.face->next_picture_ns != nullptr)
                due = std::max(due, c.face->next_picture_ns(now));
            if (now >= due)
                present(c, now);
            if (picture_changed(c, now))
                until = std::min(until, std::max(due, now + kMs));
        }
        if (blinks(c))
            until = std::min(until, next_blink_ns(now));
    }
    sleep_on_face(c, until, FaceWait::event);
}

// Without a face the program is asked to end at its first frame.
void frame_without_face(Core& c) {
    if (c.no_face_told)
        return;
    c.no_face_told = true;
    std::fprintf(stderr, "%s: %s; ending.\n", c.program.name, c.no_face_reason.c_str());
    if (!c.no_face_hint.empty())
        std::fprintf(stderr, "%s: %s\n", c.program.name, c.no_face_hint.c_str());
    pc::request_break(1);
}

void idle_without_face(Core& c, int64_t deadline_ns) {
    take_signal(c);
    int64_t wait = deadline_ns == pc::kNoDeadline ? kNoFaceWaitNs : deadline_ns - pc::now_ns();
    wait = std::min(wait, kNoFaceWaitNs);
    if (wait > 0) {
        timespec ts{time_t(wait / 1000000000), long(wait % 1000000000)};
        nanosleep(&ts, nullptr);
    }
}

// A frame on a virtual clock: time moves on by the frame's period, then the picture.
void stepped_frame(Core& c) {
    pc::advance_clock(frame_period(c));
    service(c, true);
    if (c.services.follow_card != nullptr)
        c.services.follow_card(pc::now_ns());
    if (c.face->present != nullptr)
        c.face->present(pc::now_ns());
}

void stepped_idle(Core& c, int64_t deadline_ns) {
    if (c.face->wait != nullptr)
        c.face->wait(deadline_ns, FaceWait::event);
    service(c, true);
}

void hook_poll(void* ctx) {
    service(*static_cast<Core*>(ctx), false);
}

void hook_keyboard_test(void* ctx) {
    Core& c = *static_cast<Core*>(ctx);
    if (c.face == nullptr)
        frame_without_face(c);
    else if (real_clock(c))
        paced_frame(c);
    else
        stepped_frame(c);
}

void hook_idle(void* ctx, int64_t deadline_ns) {
    Core& c = *static_cast<Core*>(ctx);
    if (c.face == nullptr)
        idle_without_face(c, deadline_ns);
    else if (real_clock(c))
        paced_idle(c, deadline_ns);
    else
        stepped_idle(c, deadline_ns);
}

void hook_std_output(void* ctx, uint16_t handle, const char* bytes, uint32_t count) {
    Core& c = *static_cast<Core*>(ctx);
    if (c.face->std_output != nullptr)
        c.face->std_output(handle, bytes, count);
    else
        (handle == pc::kStderr ? c.kept_stderr : c.kept_stdout).append(bytes, count);
}

}  // namespace

void core_attach(const HostProgram& program, const FaceDriver* face,
                 const pc::MachineConfig& config, const CoreServices& services,
                 const char* no_face_reason, const char* no_face_hint) {
    Core& c = g_core;
    c = Core{};
    c.program = program;
    c.face = face;
    c.services = services;
    c.no_face_reason = no_face_reason;
    c.no_face_hint = no_face_hint;
    pc::MachineConfig machine = config;
    if (face != nullptr && face->now_ns == nullptr)
        machine.clock = pc::ClockMode::virtual_time;
    pc::HostHooks hooks;
    hooks.ctx = &c;
    hooks.poll = hook_poll;
    hooks.keyboard_test = hook_keyboard_test;
    hooks.idle = hook_idle;
    if (face != nullptr && (face->std_output != nullptr || face->owns_terminal))
        hooks.std_output = hook_std_output;
    pc::machine_reset(machine, hooks);
}

int core_run_program() {
    Core& c = g_core;
    if (c.face != nullptr && c.face->started != nullptr)
        c.face->started();
    if (c.face != nullptr && real_clock(c) && visible(c) && c.face->present != nullptr)
        present(c, c.face->now_ns());
    return pc::run_program(c.program.entry);
}

void core_write_kept_output(bool (*write)(int fd, const char* bytes, size_t count)) {
    Core& c = g_core;
    write(1, c.kept_stdout.data(), c.kept_stdout.size());
    write(2, c.kept_stderr.data(), c.kept_stderr.size());
    c.kept_stdout.clear();
    c.kept_stderr.clear();
}

const HostProgram& core_program() {
    return g_core.program;
}

bool blink_phase_on(int64_t now_ns) {
    return (now_ns / kBlinkHalfNs) % 2 == 0;
}

void core_picture_dirty() {
    g_core.dirty = true;
}

bool core_steps_sources() {
    const Core& c = g_core;
    return c.services.step_source != nullptr && real_clock(c);
}

bool core_step_source(int direction) {
    if (!core_steps_sources())
        return false;
    g_core.services.step_source(direction, g_core.face->now_ns());
    return true;
}
