/*
 * Plays timed keys and breaks into the emulated machine while its hooks move a virtual clock.
 * scripted_reset installs the hooks with the ScriptedHost as their context; keyboard tests and
 * waits then advance the time and deliver what has fallen due, and printed bytes gather in the
 * host's strings. A script that runs out ends by an exception thrown in the idle hook and caught
 * in scripted_run.
 */
#include "host/scripted/scripted_host.h"

namespace {

struct ScriptEndedSignal {};

// A key that the buffer refuses stays at next_key and is tried again at the next hook, so keys
// keep their order. Of several breaks due together, one goes out per call.
void push_due_keys(ScriptedHost& h) {
    while (h.next_key < h.keys.size() && h.keys[h.next_key].at_ns <= pc::now_ns()) {
        if (!pc::push_key(h.keys[h.next_key].word))
            break;
        ++h.next_key;
    }
    if (h.next_break < h.breaks.size() && h.breaks[h.next_break].first <= pc::now_ns()) {
        pc::request_break(h.breaks[h.next_break].second);
        ++h.next_break;
    }
}

void on_poll(void* ctx) {
    push_due_keys(*static_cast<ScriptedHost*>(ctx));
}

void on_keyboard_test(void* ctx) {
    auto& h = *static_cast<ScriptedHost*>(ctx);
    pc::advance_clock(h.poll_advance_ns);
    push_due_keys(h);
    if (h.on_keyboard_test)
        h.on_keyboard_test();
}

// The program waits: jump to the deadline or to the next key or break, whichever comes
// first; with nothing due and no key left, or past its time, the script has ended.
void on_idle(void* ctx, int64_t deadline_ns) {
    auto& h = *static_cast<ScriptedHost*>(ctx);
    int64_t now = pc::now_ns();
    if (now > h.give_up_after_ns)
        throw ScriptEndedSignal{};
    int64_t target = deadline_ns;
    if (h.next_key < h.keys.size() && h.keys[h.next_key].at_ns < target) {
        target = h.keys[h.next_key].at_ns;
    }
    if (h.next_break < h.breaks.size() && h.breaks[h.next_break].first < target) {
        target = h.breaks[h.next_break].first;
    }
    // Nothing will ever come: the script waits out its time and ends.
    if (target == pc::kNoDeadline) {
        // One past the limit, because the test above is strict: at 10 s with a limit of 60 s, the
        // clock moves 50 s and 1 ns.
        pc::advance_clock(h.give_up_after_ns + 1 - now);
        throw ScriptEndedSignal{};
    }
    if (target > now)
        pc::advance_clock(target - now);
    push_due_keys(h);
}

void on_output(void* ctx, uint16_t handle, const char* bytes, uint32_t count) {
    auto& h = *static_cast<ScriptedHost*>(ctx);
    (handle == pc::kStderr ? h.stderr_bytes : h.stdout_bytes).append(bytes, count);
}

}  // namespace

void scripted_reset(ScriptedHost& host) {
    pc::MachineConfig config = host.config;
    config.clock = pc::ClockMode::virtual_time;
    pc::HostHooks hooks;
    hooks.ctx = &host;
    hooks.poll = on_poll;
    hooks.idle = on_idle;
    hooks.keyboard_test = on_keyboard_test;
    hooks.std_output = on_output;
    // Keys and breaks stay in place, so the same host can run again.
    host.stdout_bytes.clear();
    host.stderr_bytes.clear();
    host.script_ended = false;
    host.next_key = 0;
    host.next_break = 0;
    pc::machine_reset(config, hooks);
}

int scripted_run(ScriptedHost& host, void (*entry)()) {
    scripted_reset(host);
    try {
        host.status = pc::run_program(entry);
    } catch (const ScriptEndedSignal&) {
        pc::std_flush();
        host.script_ended = true;
        host.status = kScriptEnded;
    }
    return host.status;
}

std::string text_screen_row(int row, int columns) {
    uint32_t base = pc::mem_read8(pc::kBdaVideoMode) == 7 ? 0xB0000 : 0xB8000;
    std::string s;
    for (int c = 0; c < columns; ++c) {
        // A cell is two bytes, the character first: row 1, column 0 of 80 reads offset 160.
        uint8_t ch = pc::mem_read8(base + uint32_t(row * columns + c) * 2);
        s.push_back(ch == 0 ? ' ' : char(ch));
    }
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}
