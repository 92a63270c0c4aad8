// The stream runs in a threaded main loop of libpulse.  Everything below is reached under the
// loop's lock: from the loop's own thread in the callbacks, from the program's thread in the
// public functions.  The stream records 32-bit float mono at the rate of its source (the
// server does not convert), in fragments of about 10 ms; each fragment is resampled to the
// card's rate and fed to the card's ring at once.
#include "host/audio/pulse_source.h"

#include <pulse/pulseaudio.h>

#include <cstring>

#include "host/audio/resampler.h"

namespace {

// Sets the fragment size asked of the server, the four-fragment limit in on_read and the count
// from pulse_fragment_frames, so all three move together when it changes.
constexpr pa_usec_t kFragmentUsec = 10000;
// These two are compared with the device the program asked for and are not sent to the server:
// resolve_and_connect puts a real name in their place.
constexpr const char* kDefaultSource = "@DEFAULT_SOURCE@";
constexpr const char* kDefaultMonitor = "@DEFAULT_MONITOR@";

// A stream for a default waits for the server to name it.
enum class Resolve { none, server_info, sink_info };

// What the program asked for is kept apart from what came of it, so that a request made while the
// connection is still being set up can be carried out by on_context_state once it is ready.
struct PulseSide {
    std::string program_name = "ostrevan";
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    // True while the connection is ready. no_server tells that an attempt failed before that
    // point, so after a server that was there goes away both are false.
    bool server = false;
    bool no_server = false;

    // What the program asked for.
    bool want_stream = false;
    pc::CardInput input = pc::kCardLine;
    std::string device;
    int card_rate = 0;

    // An owned reference, given back in drop_stream. It stays non-null while the stream is still
    // connecting and also after it failed; recording turns true when the server reports it ready.
    pa_stream* stream = nullptr;
    // The reply that must come before a default's stream can be connected. drop_stream sets it
    // back to none, and a reply that finds none starts no stream.
    Resolve resolve = Resolve::none;
    bool recording = false;
    bool failed = false;
    std::string error;
    std::string label;
    bool label_known = false;
    bool paused = false;  // the stream is corked: the server sends nothing
    CardFeed feed;

    // The names the server gave last, empty where it has no such default. They count only while
    // defaults_known is true.
    std::string default_sink, default_source;
    bool defaults_known = false;
    bool source_added = false;
    bool default_changed = false;
};

// Its address is the userdata of the callbacks, so it has to outlive the loop.
PulseSide g_pulse;

void start_stream(PulseSide& p);
void resolve_and_connect(PulseSide& p);

// Needs the loop's lock and does nothing harmful when there is no stream. It leaves want_stream,
// paused, failed and error alone; the callers decide about those.
void drop_stream(PulseSide& p) {
    if (p.stream != nullptr) {
        // The callbacks go first: otherwise the disconnect below could report the stream as
        // terminated, and on_stream_state would take that for a failure.
        pa_stream_set_state_callback(p.stream, nullptr, nullptr);
        pa_stream_set_read_callback(p.stream, nullptr, nullptr);
        pa_stream_disconnect(p.stream);
        pa_stream_unref(p.stream);
        p.stream = nullptr;
    }
    // With the resampler closed feed_card ignores samples, until on_stream_state opens it for the
    // next stream's rate.
    resampler_close(p.feed.resampler);
    p.resolve = Resolve::none;
    p.recording = false;
    p.label_known = false;
    p.label.clear();
}

// After a stall of the process the server hands over everything it kept meanwhile.  Only
// the newest four fragments of it are worth resampling (the card keeps less than that); the
// rest is dropped unread.

void on_read(pa_stream* s, size_t, void* userdata) {
    auto& p = *static_cast<PulseSide*>(userdata);
    const pa_sample_spec* format = pa_stream_get_sample_spec(s);
    // At 48000 Hz, 40 ms of mono floats are 1920 samples or 7680 bytes. With 10000 bytes waiting,
    // skip becomes 2320: a first fragment of 1920 bytes is dropped whole, the next loses its first
    // 400, and 7680 remain.
    size_t keep = format != nullptr ? pa_usec_to_bytes(4 * kFragmentUsec, format) : 0;
    // An error comes back as size_t(-1), which must not be taken for a huge backlog; nothing is
    // skipped then.
    size_t readable = pa_stream_readable_size(s);
    size_t skip = keep > 0 && readable != size_t(-1) && readable > keep ? readable - keep : 0;
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) == 0) {
        // Nothing to read, so there is no fragment to drop either.
        if (bytes == 0)
            break;
        // Clearing data makes the code below pass over this fragment, while pa_stream_drop still
        // removes it from the queue.
        if (skip >= bytes) {
            skip -= bytes;
            data = nullptr;
        } else if (skip > 0 && data != nullptr) {
            // The fragment's newest part is kept, on a whole sample.
            size_t from = skip - skip % sizeof(float);
            // Rounded down to a multiple of four bytes, since a start inside a float would garble
            // the samples after it: a skip of 402 starts at byte 400.
            data = static_cast<const uint8_t*>(data) + from;
            bytes -= from;
            skip = 0;
        }
        if (data != nullptr)  // a hole in the stream (data null) is dropped
            feed_card(p.feed, p.input, data, bytes / sizeof(float));
        // Until it is dropped, pa_stream_peek returns the same fragment again, so this must run
        // for skipped fragments and holes too.
        pa_stream_drop(s);
    }
}

void on_sink_info(pa_context*, const pa_sink_info* i, int eol, void* userdata) {
    auto& p = *static_cast<PulseSide*>(userdata);
    // The list ends with a call that has eol set and no entry. The stream may also have been
    // dropped while the reply was on its way, and a label must not appear without one.
    if (eol != 0 || i == nullptr || p.stream == nullptr)
        return;
    p.label = std::string("monitor of ") + (i->description != nullptr ? i->description : i->name);
    p.label_known = true;
}

void on_source_info(pa_context* c, const pa_source_info* i, int eol, void* userdata) {
    auto& p = *static_cast<PulseSide*>(userdata);
    if (eol != 0 || i == nullptr || p.stream == nullptr)
        return;
    // A monitor is labelled after its output, which takes a second request answered in
    // on_sink_info. If that request cannot be made, the source's own description serves.
    if (i->monitor_of_sink != PA_INVALID_INDEX) {
        pa_operation* o =
            pa_context_get_sink_info_by_index(c, i->monitor_of_sink, on_sink_info, &p);
        if (o != nullptr) {
            pa_operation_unref(o);
            return;
        }
    }
    p.label = i->description != nullptr ? i->description : i->name;
    p.label_known = true;
}

void on_stream_state(pa_stream* s, void* userdata) {
    auto& p = *static_cast<PulseSide*>(userdata);
    if (s != p.stream)
        return;
    switch (pa_stream_get_state(s)) {
        case PA_STREAM_READY: {
            const pa_sample_spec* format = pa_stream_get_sample_spec(s);
            // With PA_STREAM_FIX_RATE the source's real rate is known only now, so the resampler
            // cannot be opened earlier.
            if (format == nullptr || !resampler_open(p.feed.resampler, format->rate, p.card_rate)) {
                p.failed = true;
                p.error = "no resampler for the stream's rate";
                return;
            }
            p.recording = true;
            // Paused or not as the program's thread asked meanwhile.
            if (pa_operation* c = pa_stream_cork(s, p.paused ? 1 : 0, nullptr, nullptr))
                pa_operation_unref(c);
            // The index is that of the source the stream really records; the label follows later,
            // so label_known can lag behind recording.
            pa_operation* o = pa_context_get_source_info_by_index(
                pa_stream_get_context(s), pa_stream_get_device_index(s), on_source_info, &p);
            if (o != nullptr)
                pa_operation_unref(o);
            break;
        }
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            p.recording = false;
            p.failed = true;
            p.error = pa_strerror(pa_context_errno(pa_stream_get_context(s)));
            break;
        default:
            break;
    }
}

void on_server_info(pa_context*, const pa_server_info* i, void* userdata) {
    auto& p = *static_cast<PulseSide*>(userdata);
    if (i == nullptr)
        return;
    // A missing name becomes an empty string, which resolve_and_connect reports as no default.
    std::string sink = i->default_sink_name != nullptr ? i->default_sink_name : "";
    std::string source = i->default_source_name != nullptr ? i->default_source_name : "";
    // The first answer on a connection has nothing to be compared with and raises no flag. Later a
    // change counts only for the default being recorded: a new default source means nothing to a
    // stream asked for as the default monitor. The stream is not moved here; the flag waits for
    // pulse_take_default_changed.
    if (p.defaults_known && p.want_stream) {
        bool line = p.device == kDefaultMonitor;
        bool mic = p.device == kDefaultSource;
        if ((line && sink != p.default_sink) || (mic && source != p.default_source))
            p.default_changed = true;
    }
    // Stored after the comparison above, which needs the old names, and before
    // resolve_and_connect, which reads the new ones.
    p.default_sink = sink;
    p.default_source = source;
    p.defaults_known = true;
    if (p.resolve == Resolve::server_info && p.want_stream)
        resolve_and_connect(p);
}

void ask_server_info(PulseSide& p) {
    // The reply arrives in on_server_info. Giving back the operation's reference does not cancel
    // the request.
    pa_operation* o = pa_context_get_server_info(p.context, on_server_info, &p);
    if (o != nullptr)
        pa_operation_unref(o);
}

void on_subscription(pa_context*, pa_subscription_event_type_t t, uint32_t, void* userdata) {
    auto& p = *static_cast<PulseSide*>(userdata);
    // The event packs the kind of object and what happened to it into one value, so each part is
    // masked out before comparing.
    unsigned facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    unsigned type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER && type == PA_SUBSCRIPTION_EVENT_CHANGE)
        ask_server_info(p);
    else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && type == PA_SUBSCRIPTION_EVENT_NEW)
        p.source_added = true;
}

void on_context_state(pa_context* c, void* userdata) {
    auto& p = *static_cast<PulseSide*>(userdata);
    if (c != p.context)
        return;
    switch (pa_context_get_state(c)) {
        // Subscribing comes before the defaults are asked for, so that a change after the answer
        // is reported. A stream wanted by now is started; otherwise the defaults are fetched ahead
        // for a later start_stream.
        case PA_CONTEXT_READY: {
            p.server = true;
            p.no_server = false;
            pa_context_set_subscribe_callback(c, on_subscription, &p);
            pa_operation* o = pa_context_subscribe(
                c,
                pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE),
                nullptr, nullptr);
            if (o != nullptr)
                pa_operation_unref(o);
            if (p.want_stream && p.stream == nullptr && p.resolve == Resolve::none)
                start_stream(p);
            else
                ask_server_info(p);
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            // The dead context is kept here. The next pulse_open finds its state no longer good
            // and connects anew.
            if (p.want_stream) {
                p.failed = true;
                p.error = pa_strerror(pa_context_errno(c));
            }
            p.no_server = !p.server;  // else it was there and went away
            p.server = false;
            p.recording = false;
            break;
        default:
            break;
    }
}

void connect_stream(PulseSide& p, const std::string& source) {
    // The rate is a placeholder: the stream takes its source's own rate.
    pa_sample_spec format{PA_SAMPLE_FLOAT32LE, 48000, 1};
    p.stream = pa_stream_new(p.context, "recording", &format, nullptr);
    if (p.stream == nullptr) {
        p.failed = true;
        p.error = pa_strerror(pa_context_errno(p.context));
        return;
    }
    // Both are set before connecting, so that no change of state and no first fragment goes by
    // unseen.
    pa_stream_set_state_callback(p.stream, on_stream_state, &p);
    pa_stream_set_read_callback(p.stream, on_read, &p);
    // Values of uint32_t(-1) leave the choice to the server. Only fragsize is set, reckoned at the
    // placeholder rate: 480 samples of 4 bytes, 1920 bytes.
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(pa_usec_to_bytes(kFragmentUsec, &format));
    // Not moved by the server when its source goes: the host decides where it records.
    auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_FIX_RATE |
                                   PA_STREAM_DONT_MOVE | (p.paused ? PA_STREAM_START_CORKED : 0));
    // Success means only that the request went out; on_stream_state reports the outcome. After a
    // failure the stream object stays until drop_stream.
    if (pa_stream_connect_record(p.stream, source.c_str(), &attr, flags) != 0) {
        p.failed = true;
        p.error = pa_strerror(pa_context_errno(p.context));
    }
}

void fail_stream(PulseSide& p, const char* why) {
    p.resolve = Resolve::none;
    p.failed = true;
    p.error = why;
}

void on_default_sink(pa_context*, const pa_sink_info* i, int eol, void* userdata) {
    auto& p = *static_cast<PulseSide*>(userdata);
    // For a sink that exists this is called twice, with the entry and at the list's end. The first
    // call sets resolve to none, so the second stops here; an end that still finds sink_info means
    // the sink was not there.
    if (p.resolve != Resolve::sink_info || !p.want_stream)
        return;
    if (eol == 0 && i != nullptr) {
        p.resolve = Resolve::none;
        if (i->monitor_source_name == nullptr)
            fail_stream(p, "the default output has no monitor");
        else
            connect_stream(p, i->monitor_source_name);
        return;
    }
    fail_stream(p, "no default output");
}

// The server's names for its defaults, which not every server takes in place of a source's
// name, are looked up here: the default source, or the monitor of the default output.
void resolve_and_connect(PulseSide& p) {
    // The names must be known already, which start_stream and on_server_info see to. A source can
    // be connected at once, while an output must first be asked for the name of its monitor.
    if (p.device == kDefaultSource) {
        p.resolve = Resolve::none;
        if (p.default_source.empty())
            fail_stream(p, "no default source");
        else
            connect_stream(p, p.default_source);
        return;
    }
    if (p.default_sink.empty()) {
        fail_stream(p, "no default output");
        return;
    }
    p.resolve = Resolve::sink_info;
    pa_operation* o =
        pa_context_get_sink_info_by_name(p.context, p.default_sink.c_str(), on_default_sink, &p);
    // Without an operation on_default_sink will not be called, so the wait must end here.
    if (o == nullptr)
        fail_stream(p, pa_strerror(pa_context_errno(p.context)));
    else
        pa_operation_unref(o);
}

// Needs a ready context and the loop's lock. A named source is connected directly, a default whose
// name is known is resolved now, and any other default waits for the server's answer.
void start_stream(PulseSide& p) {
    drop_stream(p);
    p.failed = false;
    p.error.clear();
    if (p.device != kDefaultSource && p.device != kDefaultMonitor) {
        connect_stream(p, p.device);
        return;
    }
    if (p.defaults_known) {
        resolve_and_connect(p);
        return;
    }
    p.resolve = Resolve::server_info;  // on_server_info goes on
    ask_server_info(p);
}

void drop_context(PulseSide& p) {
    drop_stream(p);
    if (p.context != nullptr) {
        // Silenced before the disconnect, so that ending the connection on purpose does not pass
        // for a failure in on_context_state.
        pa_context_set_state_callback(p.context, nullptr, nullptr);
        pa_context_set_subscribe_callback(p.context, nullptr, nullptr);
        pa_context_disconnect(p.context);
        pa_context_unref(p.context);
        p.context = nullptr;
    }
    p.server = false;
    // The names belong to this connection; the next server may have others.
    p.defaults_known = false;
}

// True means the attempt has begun, not that a server answered: on_context_state tells that later.
// On false the context may be null or still there, which pulse_open checks before asking it for
// the error.
bool connect_context(PulseSide& p) {
    drop_context(p);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, p.program_name.c_str());
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
    p.context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(p.loop),
                                             p.program_name.c_str(), props);
    pa_proplist_free(props);
    if (p.context == nullptr)
        return false;
    pa_context_set_state_callback(p.context, on_context_state, &p);
    if (pa_context_connect(p.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        p.no_server = true;
        return false;
    }
    return true;
}

}  // namespace

int pulse_fragment_frames(int card_rate) {
    // Rounded up to a whole sample: 44100 gives 441, and 22050, where 10 ms are 220.5 samples,
    // gives 221.
    return int((int64_t(card_rate) * int64_t(kFragmentUsec) + 999999) / 1000000);
}

void pulse_set_program_name(const char* program_name) {
    g_pulse.program_name = program_name;
}

void pulse_open(pc::CardInput input, const std::string& device, int card_rate) {
    PulseSide& p = g_pulse;
    if (p.loop == nullptr) {
        p.loop = pa_threaded_mainloop_new();
        // No loop thread runs at this point, so the fields are written without the lock.
        if (p.loop == nullptr || pa_threaded_mainloop_start(p.loop) < 0) {
            if (p.loop != nullptr)
                pa_threaded_mainloop_free(p.loop);
            p.loop = nullptr;
            p.failed = true;
            p.no_server = true;
            p.error = "no sound server client";
            return;
        }
    }
    pa_threaded_mainloop_lock(p.loop);
    p.want_stream = true;
    p.input = input;
    p.device = device;
    p.card_rate = card_rate;
    p.failed = false;
    p.error.clear();
    // News from before this request does not concern the new stream.
    p.source_added = false;
    p.default_changed = false;
    // A missing context is treated as a failed one, so both lead to connect_context. In the states
    // between, a connection is under way and nothing more is done: on_context_state starts the
    // stream from the fields set above.
    pa_context_state_t state =
        p.context != nullptr ? pa_context_get_state(p.context) : PA_CONTEXT_FAILED;
    if (state == PA_CONTEXT_READY) {
        start_stream(p);
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        drop_stream(p);
        if (!connect_context(p)) {
            p.failed = true;
            p.error = p.context != nullptr ? pa_strerror(pa_context_errno(p.context))
                                           : "no sound server client";
        }
    }
    pa_threaded_mainloop_unlock(p.loop);
}

void pulse_pause(bool paused) {
    PulseSide& p = g_pulse;
    if (p.loop == nullptr) {
        p.paused = paused;
        return;
    }
    pa_threaded_mainloop_lock(p.loop);
    if (paused != p.paused) {
        p.paused = paused;
        // A stream that is not ready yet gets the new setting from on_stream_state, and one not
        // yet created from connect_stream.
        if (p.stream != nullptr && pa_stream_get_state(p.stream) == PA_STREAM_READY) {
            pa_operation* o = pa_stream_cork(p.stream, paused ? 1 : 0, nullptr, nullptr);
            if (o != nullptr)
                pa_operation_unref(o);
        }
    }
    pa_threaded_mainloop_unlock(p.loop);
}

void pulse_close() {
    PulseSide& p = g_pulse;
    if (p.loop == nullptr)
        return;
    pa_threaded_mainloop_lock(p.loop);
    // Keeps a late server reply or a connection that becomes ready from starting a stream after
    // all.
    p.want_stream = false;
    drop_stream(p);
    p.failed = false;
    pa_threaded_mainloop_unlock(p.loop);
}

void pulse_shutdown() {
    PulseSide& p = g_pulse;
    if (p.loop == nullptr)
        return;
    pa_threaded_mainloop_lock(p.loop);
    p.want_stream = false;
    drop_context(p);
    // The lock must be released before the stop, which waits for the loop's thread; that thread
    // may need the lock to finish.
    pa_threaded_mainloop_unlock(p.loop);
    pa_threaded_mainloop_stop(p.loop);
    pa_threaded_mainloop_free(p.loop);
    p.loop = nullptr;
}

StreamStatus pulse_status() {
    PulseSide& p = g_pulse;
    StreamStatus s;
    // Without a loop there is no other thread and no lock to take; what remains to tell is why the
    // last attempt failed.
    if (p.loop == nullptr) {
        s.failed = p.failed;
        s.no_server = p.no_server;
        s.error = p.error;
        return s;
    }
    pa_threaded_mainloop_lock(p.loop);
    s.server = p.server;
    s.no_server = p.no_server;
    s.recording = p.recording;
    s.failed = p.failed;
    s.label_known = p.label_known;
    s.label = p.label;
    s.error = p.error;
    pa_threaded_mainloop_unlock(p.loop);
    return s;
}

namespace {

// A flag the loop's thread raises, read and lowered under the loop's lock.
bool take_flag(bool PulseSide::*flag) {
    PulseSide& p = g_pulse;
    if (p.loop == nullptr)
        return false;
    pa_threaded_mainloop_lock(p.loop);
    // Reading and lowering under one lock keeps an event that comes in between from being lost.
    bool raised = p.*flag;
    p.*flag = false;
    pa_threaded_mainloop_unlock(p.loop);
    return raised;
}

}  // namespace

bool pulse_take_source_added() {
    return take_flag(&PulseSide::source_added);
}

bool pulse_take_default_changed() {
    return take_flag(&PulseSide::default_changed);
}
