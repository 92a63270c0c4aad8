// The pulse server's driver (libpulse: PulseAudio, or PipeWire through its pulse server):
// one recording stream, resampled to the card's rate and fed to one of the card's inputs,
// and the server's sources, kept up to date from its events.
//
// The stream runs in a threaded main loop of libpulse.  Everything below is reached under the
// loop's lock: from the loop's own thread in the callbacks, from the program's thread in the
// driver's calls.  The stream records 32-bit float mono at the rate of its source (the
// server does not convert), in fragments of about 10 ms; each fragment is resampled to the
// card's rate and fed to the card's ring at once.  A stream waits for the server's first
// list of sources, so that a source that is not there is known as such when it fails.
#include <pulse/pulseaudio.h>

#include <cstring>

#include "host/audio/resampler.h"
#include "host/audio/server_stream.h"

namespace {

constexpr pa_usec_t kFragmentUsec = 10000;

void cork(bool paused);
void drop_the_stream();

// A stream waits for the server: to name its defaults, or to list its sources.
enum class Resolve { none, server_info, sink_info, sources };

// An output and a source as the server lists them.
struct Sink {
    uint32_t index = PA_INVALID_INDEX;
    std::string name;
    std::string description;
};
struct Source {
    std::string name;
    std::string description;
    uint32_t monitor_of_sink = PA_INVALID_INDEX;
};

struct PulseSide {
    std::string program_name = "ostrevan";
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    Resolve resolve = Resolve::none;
    CardFeed feed;

    std::string default_sink, default_source;
    bool defaults_known = false;
    // The lists as the server told them last, and the ones it is telling now.
    std::vector<Sink> sinks, new_sinks;
    std::vector<Source> sources, new_sources;
    bool listing = false;
    bool list_again = false;
};

// Its address is the userdata of the callbacks, so it has to outlive the loop.
PulseSide g_pulse;

pa_threaded_mainloop* mainloop(void* loop) {
    return static_cast<pa_threaded_mainloop*>(loop);
}

void* start_loop() {
    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    if (loop != nullptr && pa_threaded_mainloop_start(loop) < 0) {
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
    }
    return loop;
}

ServerStream g_stream{.lock = [](void* loop) { pa_threaded_mainloop_lock(mainloop(loop)); },
                      .unlock = [](void* loop) { pa_threaded_mainloop_unlock(mainloop(loop)); },
                      .start_loop = start_loop,
                      .end_loop =
                          [](void* loop) {
                              pa_threaded_mainloop_stop(mainloop(loop));
                              pa_threaded_mainloop_free(mainloop(loop));
                          },
                      .apply_pause = cork,
                      .drop = drop_the_stream};

void start_stream(PulseSide& p);
void resolve_and_connect(PulseSide& p);

void drop_stream(PulseSide& p) {
    if (p.stream != nullptr) {
        pa_stream_set_state_callback(p.stream, nullptr, nullptr);
        pa_stream_set_read_callback(p.stream, nullptr, nullptr);
        pa_stream_disconnect(p.stream);
        pa_stream_unref(p.stream);
        p.stream = nullptr;
    }
    resampler_close(p.feed.resampler);
    p.resolve = Resolve::none;
    g_stream.recording = false;
    g_stream.label_known = false;
    g_stream.label.clear();
}

void drop_the_stream() {
    drop_stream(g_pulse);
}

void fail_stream(PulseSide& p, const char* why) {
    p.resolve = Resolve::none;
    server_stream_fail(g_stream, why);
}

// The server's sources for the program's thread, from the lists it told and its defaults.
void tell_sources(PulseSide& p) {
    std::vector<SourceInfo> list;
    for (const Source& source : p.sources) {
        SourceInfo info{source.name, source.description};
        for (const Sink& sink : p.sinks) {
            if (sink.index != source.monitor_of_sink)
                continue;
            info.description = "monitor of " + sink.description;
            info.default_line = sink.name == p.default_sink;
        }
        info.default_mic = source.name == p.default_source;
        list.push_back(info);
    }
    bool changed = g_stream.sources.answer != SourceAnswer::listed ||
                   list.size() != g_stream.sources.sources.size();
    for (size_t i = 0; !changed && i < list.size(); ++i)
        changed = list[i].name != g_stream.sources.sources[i].name;
    if (changed && g_stream.sources.answer == SourceAnswer::listed)
        g_stream.changes.sources = true;
    g_stream.sources.answer = SourceAnswer::listed;
    g_stream.sources.sources = list;
}

void ask_sinks(PulseSide& p);

void on_source_entry(pa_context*, const pa_source_info* i, int eol, void* userdata) {
    auto& p = *static_cast<PulseSide*>(userdata);
    if (eol == 0 && i != nullptr) {
        p.new_sources.push_back(Source{
            i->name, i->description != nullptr ? i->description : i->name, i->monitor_of_sink});
        return;
    }
    p.listing = false;
    if (eol < 0)
        return;  // the connection went; the next one lists again
    p.sinks.swap(p.new_sinks);
    p.sources.swap(p.new_sources);
    tell_sources(p);
    if (p.list_again) {
        ask_sinks(p);
        return;
    }
    if (p.resolve == Resolve::sources && g_stream.want_stream)
        start_stream(p);
}

void on_sink_entry(pa_context* c, const pa_sink_info* i, int eol, void* userdata) {
    auto& p = *static_cast<PulseSide*>(userdata);
    if (eol == 0 && i != nullptr) {
        p.new_sinks.push_back(
            Sink{i->index, i->name, i->description != nullptr ? i->description : i->name});
        return;
    }
    pa_operation* o = eol < 0 ? nullptr : pa_context_get_source_info_list(c, on_source_entry, &p);
    if (o != nullptr)
        pa_operation_unref(o);
    else
        p.listing = false;
}

// The outputs, then the sources; asked again at the end when something changed meanwhile.
void ask_sinks(PulseSide& p) {
    if (p.listing) {
        p.list_again = true;
        return;
    }
    p.list_again = false;
    p.new_sinks.clear();
    p.new_sources.clear();
    pa_operation* o = pa_context_get_sink_info_list(p.context, on_sink_entry, &p);
    p.listing = o != nullptr;
    if (o != nullptr)
        pa_operation_unref(o);
}

// After a stall of the process the server hands over everything it kept meanwhile.  Only
// the newest four fragments of it are worth resampling (the card keeps less than that); the
// rest is dropped unread.

void on_read(pa_stream* s, size_t, void* userdata) {
    auto& p = *static_cast<PulseSide*>(userdata);
    const pa_sample_spec* format = pa_stream_get_sample_spec(s);
    size_t keep = format != nullptr ? pa_usec_to_bytes(4 * kFragmentUsec, format) : 0;
    size_t readable = pa_stream_readable_size(s);
    size_t skip = keep > 0 && readable != size_t(-1) && readable > keep ? readable - keep : 0;
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) == 0) {
        if (bytes == 0)
            break;
        if (skip >= bytes) {
            skip -= bytes;
            data = nullptr;
        } else if (skip > 0 && data != nullptr) {
            // The fragment's newest part is kept, on a whole sample.
            size_t from = skip - skip % sizeof(float);
            data = static_cast<const uint8_t*>(data) + from;
            bytes -= from;
            skip = 0;
        }
        if (data != nullptr)  // a hole in the stream (data null) is dropped
            feed_card(p.feed, g_stream.input, data, bytes / sizeof(float));
        pa_stream_drop(s);
    }
}

void on_sink_info(pa_context*, const pa_sink_info* i, int eol, void* userdata) {
    auto& p = *static_cast<PulseSide*>(userdata);
    if (eol != 0 || i == nullptr || p.stream == nullptr)
        return;
    g_stream.label =
        std::string("monitor of ") + (i->description != nullptr ? i->description : i->name);
    g_stream.label_known = true;
}

void on_source_info(pa_context* c, const pa_source_info* i, int eol, void* userdata) {
    auto& p = *static_cast<PulseSide*>(userdata);
    if (eol != 0 || i == nullptr || p.stream == nullptr)
        return;
    if (i->monitor_of_sink != PA_INVALID_INDEX) {
        pa_operation* o =
            pa_context_get_sink_info_by_index(c, i->monitor_of_sink, on_sink_info, &p);
        if (o != nullptr) {
            pa_operation_unref(o);
            return;
        }
    }
    g_stream.label = i->description != nullptr ? i->description : i->name;
    g_stream.label_known = true;
}

void on_stream_state(pa_stream* s, void* userdata) {
    auto& p = *static_cast<PulseSide*>(userdata);
    if (s != p.stream)
        return;
    switch (pa_stream_get_state(s)) {
        case PA_STREAM_READY: {
            const pa_sample_spec* format = pa_stream_get_sample_spec(s);
            if (format == nullptr ||
                !resampler_open(p.feed.resampler, format->rate, g_stream.card_rate)) {
                server_stream_fail(g_stream, "no resampler for the stream's rate");
                return;
            }
            g_stream.recording = true;
            // Paused or not as the program's thread asked meanwhile.
            if (pa_operation* c = pa_stream_cork(s, g_stream.paused ? 1 : 0, nullptr, nullptr))
                pa_operation_unref(c);
            pa_operation* o = pa_context_get_source_info_by_index(
                pa_stream_get_context(s), pa_stream_get_device_index(s), on_source_info, &p);
            if (o != nullptr)
                pa_operation_unref(o);
            break;
        }
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            server_stream_fail(g_stream, pa_strerror(pa_context_errno(pa_stream_get_context(s))));
            break;
        default:
            break;
    }
}

void on_server_info(pa_context*, const pa_server_info* i, void* userdata) {
    auto& p = *static_cast<PulseSide*>(userdata);
    if (i == nullptr)
        return;
    std::string sink = i->default_sink_name != nullptr ? i->default_sink_name : "";
    std::string source = i->default_source_name != nullptr ? i->default_source_name : "";
    if (p.defaults_known && g_stream.want_stream) {
        bool line = g_stream.device == kDefaultMonitor;
        bool mic = g_stream.device == kDefaultSource;
        if ((line && sink != p.default_sink) || (mic && source != p.default_source))
            g_stream.changes.default_changed = true;
    }
    p.default_sink = sink;
    p.default_source = source;
    p.defaults_known = true;
    if (g_stream.sources.answer == SourceAnswer::listed)
        tell_sources(p);
    if (p.resolve == Resolve::server_info && g_stream.want_stream)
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
    unsigned facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    unsigned type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER && type == PA_SUBSCRIPTION_EVENT_CHANGE)
        ask_server_info(p);
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && type == PA_SUBSCRIPTION_EVENT_NEW)
        g_stream.changes.sources = true;
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE || facility == PA_SUBSCRIPTION_EVENT_SINK)
        ask_sinks(p);
}

void on_context_state(pa_context* c, void* userdata) {
    auto& p = *static_cast<PulseSide*>(userdata);
    if (c != p.context)
        return;
    switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY: {
            g_stream.server = true;
            g_stream.no_server = false;
            pa_context_set_subscribe_callback(c, on_subscription, &p);
            pa_operation* o = pa_context_subscribe(
                c,
                pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE |
                                       PA_SUBSCRIPTION_MASK_SINK),
                nullptr, nullptr);
            if (o != nullptr)
                pa_operation_unref(o);
            ask_server_info(p);
            ask_sinks(p);
            if (g_stream.want_stream && p.stream == nullptr && p.resolve == Resolve::none)
                start_stream(p);
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            if (g_stream.want_stream)
                server_stream_fail(g_stream, pa_strerror(pa_context_errno(c)));
            g_stream.no_server = !g_stream.server;  // else it was there and went away
            g_stream.server = false;
            g_stream.recording = false;
            g_stream.sources = {};
            p.listing = false;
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
        server_stream_fail(g_stream, pa_strerror(pa_context_errno(p.context)));
        return;
    }
    pa_stream_set_state_callback(p.stream, on_stream_state, &p);
    pa_stream_set_read_callback(p.stream, on_read, &p);
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(pa_usec_to_bytes(kFragmentUsec, &format));
    // Not moved by the server when its source goes: the host decides where it records.
    auto flags =
        pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_FIX_RATE | PA_STREAM_DONT_MOVE |
                          (g_stream.paused ? PA_STREAM_START_CORKED : 0));
    if (pa_stream_connect_record(p.stream, source.c_str(), &attr, flags) != 0)
        server_stream_fail(g_stream, pa_strerror(pa_context_errno(p.context)));
}

void on_default_sink(pa_context*, const pa_sink_info* i, int eol, void* userdata) {
    auto& p = *static_cast<PulseSide*>(userdata);
    if (p.resolve != Resolve::sink_info || !g_stream.want_stream)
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
    if (g_stream.device == kDefaultSource) {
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
    if (o == nullptr)
        fail_stream(p, pa_strerror(pa_context_errno(p.context)));
    else
        pa_operation_unref(o);
}

void start_stream(PulseSide& p) {
    drop_stream(p);
    g_stream.failed = false;
    g_stream.error.clear();
    if (!follows_default(g_stream)) {
        if (g_stream.sources.answer == SourceAnswer::listed)
            connect_stream(p, g_stream.device);
        else
            p.resolve = Resolve::sources;  // on_source_entry goes on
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
        pa_context_set_state_callback(p.context, nullptr, nullptr);
        pa_context_set_subscribe_callback(p.context, nullptr, nullptr);
        pa_context_disconnect(p.context);
        pa_context_unref(p.context);
        p.context = nullptr;
    }
    g_stream.server = false;
    g_stream.sources = {};
    p.listing = false;
    p.defaults_known = false;
}

bool connect_context(PulseSide& p) {
    drop_context(p);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, p.program_name.c_str());
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
    p.context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop(g_stream.loop)),
                                             p.program_name.c_str(), props);
    pa_proplist_free(props);
    if (p.context == nullptr)
        return false;
    pa_context_set_state_callback(p.context, on_context_state, &p);
    if (pa_context_connect(p.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        g_stream.no_server = true;
        return false;
    }
    return true;
}

// The loop started and the context connecting or connected, under the loop's lock; false
// (the lock not taken) without a loop.
bool connect(PulseSide& p) {
    if (!server_stream_enter(g_stream, "no sound server client"))
        return false;
    pa_context_state_t state =
        p.context != nullptr ? pa_context_get_state(p.context) : PA_CONTEXT_FAILED;
    if (!PA_CONTEXT_IS_GOOD(state) && !connect_context(p))
        server_stream_fail(g_stream, p.context != nullptr ? pa_strerror(pa_context_errno(p.context))
                                                          : "no sound server client");
    return true;
}

int fragment_frames(int card_rate) {
    return int((int64_t(card_rate) * int64_t(kFragmentUsec) + 999999) / 1000000);
}

void set_program_name(const char* program_name) {
    g_pulse.program_name = program_name;
}

// A connection is made only where there is none: the recording's open makes a new one
// after a failure.
void list(SourceList* list) {
    PulseSide& p = g_pulse;
    if ((g_stream.loop == nullptr || p.context == nullptr) && connect(p))
        server_stream_leave(g_stream);
    server_stream_list(g_stream, list);
}

void open(pc::CardInput input, const std::string& device, int card_rate) {
    PulseSide& p = g_pulse;
    if (!connect(p))
        return;
    const bool ready = p.context != nullptr && pa_context_get_state(p.context) == PA_CONTEXT_READY;
    server_stream_want(g_stream, input, device, card_rate);
    if (ready)
        start_stream(p);
    else
        drop_stream(p);  // the context's readiness starts it
    if (p.context == nullptr || !PA_CONTEXT_IS_GOOD(pa_context_get_state(p.context)))
        server_stream_fail(g_stream, p.context != nullptr ? pa_strerror(pa_context_errno(p.context))
                                                          : "no sound server client");
    server_stream_leave(g_stream);
}

void cork(bool paused) {
    PulseSide& p = g_pulse;
    if (p.stream != nullptr && pa_stream_get_state(p.stream) == PA_STREAM_READY) {
        pa_operation* o = pa_stream_cork(p.stream, paused ? 1 : 0, nullptr, nullptr);
        if (o != nullptr)
            pa_operation_unref(o);
    }
}

void shutdown() {
    server_stream_end(g_stream, [] { drop_context(g_pulse); });
}

}  // namespace

extern const SourceDriver kPulseSource;
// clang-format off
const SourceDriver kPulseSource = server_driver<g_stream>({
    .name = "pulse", .system = "PulseAudio", .set_program_name = set_program_name,
    .fragment_frames = fragment_frames, .list = list, .open = open, .shutdown = shutdown});
// clang-format on
