#include "host/audio/server_stream.h"

bool follows_default(const ServerStream& s) {
    return s.device == kDefaultMonitor || s.device == kDefaultSource;
}

StreamStatus server_stream_status(ServerStream& s) {
    StreamStatus st;
    const bool locked = s.lock();
    st.server = s.server;
    st.no_server = s.no_server;
    st.recording = s.recording;
    st.failed = s.failed;
    st.label_known = s.label_known && s.recording;
    st.label = s.label;
    st.error = s.error;
    if (locked)
        s.unlock();
    return st;
}

void server_stream_list(ServerStream& s, SourceList* list) {
    const bool locked = s.lock();
    *list = s.sources;
    if (s.no_server && !s.server)
        list->answer = SourceAnswer::none;
    if (locked)
        s.unlock();
}

SourceChanges server_stream_take_changes(ServerStream& s) {
    if (!s.lock())
        return {};
    SourceChanges c = s.changes;
    s.changes = {};
    s.unlock();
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
}

void server_stream_fail(ServerStream& s, const std::string& why) {
    s.recording = false;
    s.failed = true;
    s.error = why;
}

void server_stream_pause(ServerStream& s, bool paused, void (*apply)(bool paused)) {
    if (!s.lock()) {
        s.paused = paused;
        return;
    }
    if (paused != s.paused) {
        s.paused = paused;
        apply(paused);
    }
    s.unlock();
}

void server_stream_close(ServerStream& s, void (*drop)()) {
    if (!s.lock())
        return;
    s.want_stream = false;
    drop();
    s.failed = false;
    s.recording = false;
    s.unlock();
}
