// The scripted face: the core on the machine's virtual clock, keys and breaks from the
// script at their times, what the program prints kept, and the test's look at every frame.
#include "host/core/core.h"
#include "host/scripted/scripted_host.h"

namespace {

struct ScriptEndedSignal {};

ScriptedHost* g_host = nullptr;

void push_due_keys() {
    ScriptedHost& h = *g_host;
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

// The test looks at the machine between frames here.
bool present(int64_t) {
    if (g_host->on_keyboard_test)
        g_host->on_keyboard_test();
    return true;
}

int64_t frame_period_ns() {
    return g_host->frame_period ? g_host->frame_period() : g_host->poll_advance_ns;
}

// The program waits: jump to the deadline or to the next key or break, whichever comes
// first; with nothing due and no key left, or past its time, the script has ended.
bool wait(int64_t deadline_ns, FaceWait) {
    ScriptedHost& h = *g_host;
    int64_t now = pc::now_ns();
    if (now > h.give_up_after_ns)
        throw ScriptEndedSignal{};
    int64_t target = deadline_ns;
    if (h.next_key < h.keys.size() && h.keys[h.next_key].at_ns < target)
        target = h.keys[h.next_key].at_ns;
    if (h.next_break < h.breaks.size() && h.breaks[h.next_break].first < target)
        target = h.breaks[h.next_break].first;
    // Nothing will ever come: the script waits out its time and ends.
    if (target == pc::kNoDeadline) {
        pc::advance_clock(h.give_up_after_ns + 1 - now);
        throw ScriptEndedSignal{};
    }
    if (target > now)
        pc::advance_clock(target - now);
    return true;
}

void std_output(uint16_t handle, const char* bytes, uint32_t count) {
    (handle == pc::kStderr ? g_host->stderr_bytes : g_host->stdout_bytes).append(bytes, count);
}

// clang-format off
const FaceDriver kScriptedFace{.name = "scripted", .take_input = push_due_keys, .present = present,
                               .frame_period_ns = frame_period_ns, .wait = wait,
                               .std_output = std_output};
// clang-format on

}  // namespace

void scripted_reset(ScriptedHost& host) {
    g_host = &host;
    host.stdout_bytes.clear();
    host.stderr_bytes.clear();
    host.script_ended = false;
    host.next_key = 0;
    host.next_break = 0;
    core_attach(HostProgram{"scripted", nullptr, ProgramKind::graphics}, &kScriptedFace,
                host.config, CoreServices{});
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
        uint8_t ch = pc::mem_read8(base + uint32_t(row * columns + c) * 2);
        s.push_back(ch == 0 ? ' ' : char(ch));
    }
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}
