#include "host/audio/server_stream.h"

namespace {

bool lock(ServerStream& s) {
    if (s.loop == nullptr)
        return false;
    s.lock(s.loop);
    return true;
}

void unlock(ServerStream& s) {
    s.unlock(s.loop);
}

}  // namespace

bool follows_default(const ServerStream& s) {
    return s.device == kDefaultMonitor || s.device == kDefaultSource;
}

StreamStatus server_stream_status(ServerStream& s) {
    if (s.refresh != nullptr)
        s.refresh();
    StreamStatus st;
    const bool locked = lock(s);
    st.server = s.server;
    st.no_server = s.no_server;
    st.recording = s.recording;
    st.failed = s.failed;
    st.label_known = s.label_known && s.recording;
    st.label = s.label;
    st.error = s.error;
    const uint32_t period = s.period.load(std::memory_order_relaxed);
    const uint32_t rate = s.period_rate.load(std::memory_order_relaxed);
    if (st.recording && period > 0 && rate > 0)
        st.quantum = size_t(double(period) * s.card_rate / rate + 0.999);
    if (locked)
        unlock(s);
    return st;
}

void server_stream_list(ServerStream& s, SourceList* list) {
    const bool locked = lock(s);
    *list = s.sources;
    if (s.no_server && !s.server)
        list->answer = SourceAnswer::none;
    if (locked)
        unlock(s);
}

SourceChanges server_stream_take_changes(ServerStream& s) {
    if (s.refresh != nullptr)
        s.refresh();
    if (!lock(s))
        return {};
    SourceChanges c = s.changes;
    s.changes = {};
    unlock(s);
    return c;
}

void server_stream_want(ServerStream& s, pc::CardInput input, const std::string& device,
                        int card_rate) {
    s.want_stream = true;
    s.input = input;
    s.device = device;
    s.card_rate = card_rate;
    s.recording = false;
    s.failed = false;
    s.error.clear();
    s.label_known = false;
    s.label.clear();
    s.changes = {};
    s.period.store(0, std::memory_order_relaxed);
}

void server_stream_fail(ServerStream& s, const std::string& why) {
    s.recording = false;
    s.failed = true;
    s.error = why;
}

void server_stream_pause(ServerStream& s, bool paused) {
    if (!lock(s)) {
        s.paused = paused;
        return;
    }
    if (paused != s.paused) {
        s.paused = paused;
        s.apply_pause(paused);
    }
    unlock(s);
}

void server_stream_close(ServerStream& s) {
    if (s.refresh != nullptr)
        s.refresh();
    if (!lock(s))
        return;
    s.want_stream = false;
    s.drop();
    s.failed = false;
    s.recording = false;
    unlock(s);
}

bool server_stream_enter(ServerStream& s, const char* why) {
    if (s.loop == nullptr)
        s.loop = s.start_loop();
    if (s.loop == nullptr) {
        s.no_server = true;
        server_stream_fail(s, why);
        return false;
    }
    s.lock(s.loop);
    return true;
}

void server_stream_leave(ServerStream& s) {
    unlock(s);
}

void server_stream_end(ServerStream& s, void (*drop_all)()) {
    if (!lock(s))
        return;
    s.want_stream = false;
    drop_all();
    void* loop = s.loop;
    s.unlock(loop);
    s.loop = nullptr;
    s.end_loop(loop);
}
