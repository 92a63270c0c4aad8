// PipeWire's driver through its own client library (libpipewire), for a desktop where
// PipeWire runs without its pulse server: one recording stream, resampled to the card's rate
// and fed to one of the card's inputs as the pulse driver feeds it, and the graph's outputs
// and sources.  The line input records the monitor of the default output, the microphone the
// default source, each as the session manager names it when the stream opens; a node named
// by the host is recorded instead, and a name that ends in ".monitor" where no node has it
// names the monitor of the output before it (the pulse server's name; the list names the
// outputs' monitors so).
//
// The stream runs in a thread loop of libpipewire.  Everything below is reached under the
// loop's lock (from the loop's own thread in the callbacks, from the program's thread in the
// public functions), except the stream's process callback: that runs in the library's data
// thread, and uses only what is set before the stream's buffers flow (the input, the card's
// rate), what no one else touches while they flow (the resampler, its buffers) and atomics
// (the stream's rate, the newest quantum's length).  The library stops calling it before the
// stream's destruction returns.  The stream records 32-bit float mono at the graph's rate (the
// server converts channels, not the rate), in quanta of about 10 ms; each one is resampled to the
// card's rate and fed to the card's ring at once.
//
// The registry tells the nodes (their names and descriptions) and the "default" metadata
// the session manager keeps (default.audio.sink, default.audio.source); a stream starts
// once the server has told both.  The stream names the node it records (target.object, the
// default's name when it records a default) and asks not to be moved (node.dont-reconnect):
// when its node goes away the session manager ends it, and when the default changes the
// host opens it again, as on the pulse path.

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/json.h>
#include <spa/utils/result.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/audio/resampler.h"
#include "host/audio/server_stream.h"

namespace {

// About 10 ms: the server scales it to its own rate and rounds the quantum down to a power
// of two, 512 samples at 44.1 kHz or 48 kHz (11.6 or 10.7 ms).
constexpr const char* kLatency = "512/44100";
// After a stall of the process only the newest four quanta (40 ms) are worth resampling (the
// card keeps less than that); older buffers are given back unread.
constexpr double kKeepSeconds = 0.040;
constexpr size_t kMostBuffers = 64;  // taken from the stream in one process call

// An output or a source the registry named.
struct Node {
    uint32_t id = 0;
    std::string name;
    std::string description;
    bool sink = false;  // an output: what it records is its monitor
};

struct PipeWireSide {
    std::string program_name = "ostrevan";
    bool library_up = false;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    spa_hook core_listener{};
    pw_registry* registry = nullptr;
    spa_hook registry_listener{};
    pw_metadata* metadata = nullptr;  // the session manager's "default" metadata
    spa_hook metadata_listener{};
    uint32_t metadata_id = SPA_ID_INVALID;
    int sync_seq = 0;
    int sync_round = 0;  // 1: the registry told its objects; 2: the metadata its defaults
    bool synced = false;
    bool core_gone = false;  // the connection broke: a new one is made
    pw_stream* stream = nullptr;
    spa_hook stream_listener{};
    std::string target;         // the name of the node recorded
    bool format_known = false;  // the stream agreed on its format
    CardFeed feed;              // its resampler opened for the first format, then the data thread's
    std::atomic<uint32_t> rate{0};  // the stream's rate, as its format tells it

    std::vector<Node> nodes;
    std::string default_sink, default_source;

    pw_buffer* held[kMostBuffers] = {};
};

PipeWireSide g_pipewire;

void set_active(bool paused);
void drop_the_stream();

pw_thread_loop* thread_loop(void* loop) {
    return static_cast<pw_thread_loop*>(loop);
}

void* start_loop() {
    pw_thread_loop* loop = pw_thread_loop_new("pipewire-recording", nullptr);
    if (loop != nullptr && pw_thread_loop_start(loop) < 0) {
        pw_thread_loop_destroy(loop);
        loop = nullptr;
    }
    return loop;
}

void end_loop(void* loop) {
    pw_thread_loop_stop(thread_loop(loop));
    pw_thread_loop_destroy(thread_loop(loop));
}

// The stream's state; paused: the stream is inactive, the graph leaves it out.
ServerStream g_stream{.lock = [](void* loop) { pw_thread_loop_lock(thread_loop(loop)); },
                      .unlock = [](void* loop) { pw_thread_loop_unlock(thread_loop(loop)); },
                      .start_loop = start_loop,
                      .end_loop = end_loop,
                      .apply_pause = set_active,
                      .drop = drop_the_stream};

void start_stream(PipeWireSide& p);

const Node* find_node(const PipeWireSide& p, const std::string& name) {
    for (const Node& n : p.nodes) {
        if (n.name == name)
            return &n;
    }
    return nullptr;
}

// The output a name ending in ".monitor" names (the pulse server's name for its monitor),
// when no node has the name itself.
const Node* monitored_output(const PipeWireSide& p, const std::string& name) {
    const std::string suffix = ".monitor";
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return nullptr;
    const Node* n = find_node(p, name.substr(0, name.size() - suffix.size()));
    return n != nullptr && n->sink ? n : nullptr;
}

void drop_stream(PipeWireSide& p) {
    if (p.stream != nullptr) {
        spa_hook_remove(&p.stream_listener);
        pw_stream_destroy(p.stream);
        p.stream = nullptr;
    }
    resampler_close(p.feed.resampler);
    p.format_known = false;
    p.rate.store(0, std::memory_order_relaxed);
    g_stream.period.store(0, std::memory_order_relaxed);
    g_stream.recording = false;
    g_stream.label_known = false;
    p.target.clear();
}

void drop_the_stream() {
    drop_stream(g_pipewire);
}

// The stream records: its label is the node's.
void tell_recording(PipeWireSide& p) {
    g_stream.recording = true;
    const Node* n = find_node(p, p.target);
    g_stream.label_known = n != nullptr;
    if (n != nullptr)
        g_stream.label = n->sink ? "monitor of " + n->description : n->description;
}

// The graph's sources for the program's thread: its sources and its outputs' monitors,
// once the server has told both its objects and its defaults.
void tell_sources(PipeWireSide& p) {
    if (!p.synced)
        return;
    std::vector<SourceInfo> list;
    for (const Node& n : p.nodes) {
        SourceInfo info{n.sink ? n.name + ".monitor" : n.name,
                        n.sink ? "monitor of " + n.description : n.description};
        info.default_line = n.sink && n.name == p.default_sink;
        info.default_mic = n.name == p.default_source;
        list.push_back(info);
    }
    g_stream.sources.answer = SourceAnswer::listed;
    g_stream.sources.sources = list;
}

// One buffer's samples, from byte skip on, resampled into the card.
void feed_buffer(PipeWireSide& p, const spa_data& d, size_t skip) {
    if (d.data == nullptr || d.chunk == nullptr || p.feed.resampler.soxr == nullptr)
        return;  // a hole in the stream is dropped
    uint32_t offset = d.chunk->offset % (d.maxsize > 0 ? d.maxsize : 1);
    uint32_t size = d.chunk->size;
    if (size > d.maxsize - offset)
        size = d.maxsize - offset;
    if (skip >= size)
        return;
    // The newest part is kept, on a whole sample.
    size_t from = skip - skip % sizeof(float);
    const auto* samples = static_cast<const uint8_t*>(d.data) + offset + from;
    feed_card(p.feed, g_stream.input, samples, (size - from) / sizeof(float));
}

size_t buffer_bytes(const pw_buffer* b) {
    if (b->buffer == nullptr || b->buffer->n_datas < 1 || b->buffer->datas[0].chunk == nullptr)
        return 0;
    return b->buffer->datas[0].chunk->size;
}

// In the data thread, without the loop's lock.
void on_process(void* userdata) {
    auto& p = *static_cast<PipeWireSide*>(userdata);
    if (p.stream == nullptr)
        return;
    // A new rate (the graph's, changed while the stream runs) gets its resampler here.
    uint32_t rate = p.rate.load(std::memory_order_acquire);
    if (rate != 0 && double(rate) != p.feed.resampler.in_rate)
        resampler_open(p.feed.resampler, rate, g_stream.card_rate);
    if (p.feed.resampler.soxr == nullptr)
        return;
    size_t count = 0;
    while (count < kMostBuffers) {
        pw_buffer* b = pw_stream_dequeue_buffer(p.stream);
        if (b == nullptr)
            break;
        p.held[count++] = b;
    }
    if (count > 0) {
        g_stream.period_rate.store(uint32_t(p.feed.resampler.in_rate), std::memory_order_relaxed);
        g_stream.period.store(uint32_t(buffer_bytes(p.held[count - 1]) / sizeof(float)),
                              std::memory_order_relaxed);
    }
    // Only the newest kKeepSeconds of what waited are fed, from the oldest of them on.
    size_t keep = size_t(p.feed.resampler.in_rate * kKeepSeconds) * sizeof(float);
    size_t first = count, total = 0;
    while (first > 0 && total < keep)
        total += buffer_bytes(p.held[--first]);
    size_t skip = total > keep ? total - keep : 0;
    for (size_t i = first; i < count; ++i) {
        if (buffer_bytes(p.held[i]) > 0)
            feed_buffer(p, p.held[i]->buffer->datas[0], i == first ? skip : 0);
    }
    for (size_t i = 0; i < count; ++i)
        pw_stream_queue_buffer(p.stream, p.held[i]);
}

void on_param_changed(void* userdata, uint32_t id, const spa_pod* param) {
    auto& p = *static_cast<PipeWireSide*>(userdata);
    if (id != SPA_PARAM_Format || param == nullptr)
        return;
    spa_audio_info_raw info{};
    if (spa_format_audio_raw_parse(param, &info) < 0 || info.format != SPA_AUDIO_FORMAT_F32 ||
        info.channels != 1) {
        server_stream_fail(g_stream, "the stream's format is not the one asked for");
        return;
    }
    // The first format comes before any buffer; a later one's rate is left to the data
    // thread, which may be using the resampler.
    if (!p.format_known && !resampler_open(p.feed.resampler, info.rate, g_stream.card_rate)) {
        server_stream_fail(g_stream, "no resampler for the stream's rate");
        return;
    }
    p.format_known = true;
    p.rate.store(info.rate, std::memory_order_release);
}

void on_stream_state(void* userdata, pw_stream_state, pw_stream_state state, const char* error) {
    auto& p = *static_cast<PipeWireSide*>(userdata);
    switch (state) {
        case PW_STREAM_STATE_STREAMING:
            if (!g_stream.failed && p.format_known)
                tell_recording(p);
            break;
        case PW_STREAM_STATE_PAUSED:
            // Linked and agreed on its format, and inactive as asked: it records once let go.
            if (!g_stream.failed && g_stream.paused && p.format_known)
                tell_recording(p);
            break;
        case PW_STREAM_STATE_ERROR:
            server_stream_fail(g_stream, error != nullptr ? error : "the stream failed");
            break;
        case PW_STREAM_STATE_UNCONNECTED:
            // Not by the host: it removes its listener first.
            server_stream_fail(g_stream, "the stream ended");
            break;
        default:
            break;  // connecting while the session manager links the stream
    }
}

pw_stream_events stream_events() {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = on_stream_state;
    e.param_changed = on_param_changed;
    e.process = on_process;
    return e;
}

const pw_stream_events kStreamEvents = stream_events();

// The session manager's defaults hold a name as JSON: { "name": "<node name>" }.
std::string default_name(const char* json) {
    if (json == nullptr)
        return "";
    spa_json it, object;
    spa_json_init(&it, json, std::strlen(json));
    if (spa_json_enter_object(&it, &object) <= 0)
        return "";
    char key[64];
    char value[1024];
    while (spa_json_get_string(&object, key, sizeof key) > 0) {
        if (std::strcmp(key, "name") == 0)
            return spa_json_get_string(&object, value, sizeof value) > 0 ? value : "";
        const char* skipped = nullptr;
        if (spa_json_next(&object, &skipped) <= 0)
            break;
    }
    return "";
}

int on_metadata_property(void* userdata, uint32_t subject, const char* key, const char*,
                         const char* value) {
    auto& p = *static_cast<PipeWireSide*>(userdata);
    if (subject != PW_ID_CORE)
        return 0;
    bool sink = key == nullptr || std::strcmp(key, "default.audio.sink") == 0;
    bool source = key == nullptr || std::strcmp(key, "default.audio.source") == 0;
    std::string name = key != nullptr ? default_name(value) : "";
    // Only a default the stream follows counts as a change; the first ones told are none.  A
    // new default is also a source that came up for a host waiting to try again.
    SourceChanges& c = g_stream.changes;
    if (sink && name != p.default_sink) {
        if (p.synced && g_stream.want_stream && g_stream.device == kDefaultMonitor)
            c.default_changed = true;
        c.sources = c.sources || (p.synced && !name.empty());
        p.default_sink = name;
    }
    if (source && name != p.default_source) {
        if (p.synced && g_stream.want_stream && g_stream.device == kDefaultSource)
            c.default_changed = true;
        c.sources = c.sources || (p.synced && !name.empty());
        p.default_source = name;
    }
    tell_sources(p);
    return 0;
}

pw_metadata_events metadata_events() {
    pw_metadata_events e{};
    e.version = PW_VERSION_METADATA_EVENTS;
    e.property = on_metadata_property;
    return e;
}

const pw_metadata_events kMetadataEvents = metadata_events();

void drop_metadata(PipeWireSide& p) {
    if (p.metadata != nullptr) {
        spa_hook_remove(&p.metadata_listener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(p.metadata));
        p.metadata = nullptr;
    }
    p.metadata_id = SPA_ID_INVALID;
    p.default_sink.clear();
    p.default_source.clear();
}

void on_global(void* userdata, uint32_t id, uint32_t, const char* type, uint32_t,
               const spa_dict* props) {
    auto& p = *static_cast<PipeWireSide*>(userdata);
    if (props == nullptr)
        return;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        const char* media_class = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
        const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
        if (media_class == nullptr || name == nullptr)
            return;
        bool sink = std::strncmp(media_class, "Audio/Sink", 10) == 0;
        bool source = std::strncmp(media_class, "Audio/Source", 12) == 0;
        if (!sink && !source)
            return;
        const char* description = spa_dict_lookup(props, PW_KEY_NODE_DESCRIPTION);
        if (description == nullptr)
            description = spa_dict_lookup(props, PW_KEY_NODE_NICK);
        p.nodes.push_back(Node{id, name, description != nullptr ? description : name, sink});
        if (p.synced)
            g_stream.changes.sources = true;
        tell_sources(p);
        return;
    }
    if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0 && p.metadata == nullptr) {
        const char* name = spa_dict_lookup(props, PW_KEY_METADATA_NAME);
        if (name == nullptr || std::strcmp(name, "default") != 0)
            return;
        p.metadata = static_cast<pw_metadata*>(
            pw_registry_bind(p.registry, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
        if (p.metadata == nullptr)
            return;
        p.metadata_id = id;
        pw_metadata_add_listener(p.metadata, &p.metadata_listener, &kMetadataEvents, &p);
    }
}

void on_global_remove(void* userdata, uint32_t id) {
    auto& p = *static_cast<PipeWireSide*>(userdata);
    if (id == p.metadata_id) {
        drop_metadata(p);  // the session manager went; its next one tells them again
        return;
    }
    for (size_t i = 0; i < p.nodes.size(); ++i) {
        if (p.nodes[i].id == id) {
            p.nodes.erase(p.nodes.begin() + long(i));
            g_stream.changes.sources = true;
            tell_sources(p);
            return;
        }
    }
}

pw_registry_events registry_events() {
    pw_registry_events e{};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global = on_global;
    e.global_remove = on_global_remove;
    return e;
}

const pw_registry_events kRegistryEvents = registry_events();

void on_core_done(void* userdata, uint32_t id, int seq) {
    auto& p = *static_cast<PipeWireSide*>(userdata);
    if (id != PW_ID_CORE || seq != p.sync_seq || p.synced)
        return;
    g_stream.server = true;
    g_stream.no_server = false;
    if (++p.sync_round < 2) {
        // The metadata bound meanwhile tells its defaults before the next round's answer.
        p.sync_seq = pw_core_sync(p.core, PW_ID_CORE, p.sync_seq);
        return;
    }
    p.synced = true;
    tell_sources(p);
    if (g_stream.want_stream && p.stream == nullptr && !g_stream.failed)
        start_stream(p);
}

void on_core_error(void* userdata, uint32_t id, int, int res, const char* message) {
    auto& p = *static_cast<PipeWireSide*>(userdata);
    if (id != PW_ID_CORE || res != -EPIPE)
        return;  // a stream's own error comes to the stream
    if (g_stream.want_stream)
        server_stream_fail(
            g_stream, message != nullptr && message[0] != 0 ? message : "the server went away");
    g_stream.no_server = !g_stream.server;  // else it was there and went away
    g_stream.server = false;
    g_stream.sources = {};
    p.core_gone = true;
    g_stream.recording = false;
}

pw_core_events core_events() {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.done = on_core_done;
    e.error = on_core_error;
    return e;
}

const pw_core_events kCoreEvents = core_events();

void start_stream(PipeWireSide& p) {
    drop_stream(p);
    g_stream.failed = false;
    g_stream.error.clear();
    const Node* n = nullptr;
    if (g_stream.device == kDefaultMonitor) {
        if (p.default_sink.empty())
            return server_stream_fail(g_stream, "no default output");
        n = find_node(p, p.default_sink);
    } else if (g_stream.device == kDefaultSource) {
        if (p.default_source.empty())
            return server_stream_fail(g_stream, "no default source");
        n = find_node(p, p.default_source);
    } else {
        n = find_node(p, g_stream.device);
        if (n == nullptr)
            n = monitored_output(p, g_stream.device);
    }
    if (n == nullptr)
        return server_stream_fail(g_stream, "no such node");
    // An output is recorded through its monitor.
    p.target = n->name;
    bool capture_sink = n->sink;
    pw_properties* props =
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                          PW_KEY_MEDIA_ROLE, "Production", PW_KEY_APP_NAME, p.program_name.c_str(),
                          PW_KEY_NODE_NAME, p.program_name.c_str(), PW_KEY_NODE_LATENCY, kLatency,
                          PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
    if (props == nullptr)
        return server_stream_fail(g_stream, "no memory for the stream");
    if (capture_sink)
        pw_properties_set(props, PW_KEY_STREAM_CAPTURE_SINK, "true");
    pw_properties_set(props, PW_KEY_TARGET_OBJECT, p.target.c_str());
    p.stream = pw_stream_new(p.core, "recording", props);  // takes props
    if (p.stream == nullptr)
        return server_stream_fail(g_stream, "the server refused the stream");
    pw_stream_add_listener(p.stream, &p.stream_listener, &kStreamEvents, &p);
    // Any rate: the stream takes the graph's own.
    uint8_t pod[1024];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, pod, sizeof pod);
    spa_audio_info_raw format{};
    format.format = SPA_AUDIO_FORMAT_F32;
    format.channels = 1;
    format.position[0] = SPA_AUDIO_CHANNEL_MONO;
    const spa_pod* params[1] = {
        spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};
    // The samples are taken in the data thread: a process call queued for the loop's thread
    // could outlive a stream destroyed meanwhile.
    auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                 PW_STREAM_FLAG_RT_PROCESS |
                                 (g_stream.paused ? PW_STREAM_FLAG_INACTIVE : 0));
    int res = pw_stream_connect(p.stream, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1);
    if (res < 0)
        server_stream_fail(g_stream, spa_strerror(res));
}

void drop_core(PipeWireSide& p) {
    drop_stream(p);
    drop_metadata(p);
    if (p.registry != nullptr) {
        spa_hook_remove(&p.registry_listener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(p.registry));
        p.registry = nullptr;
    }
    if (p.core != nullptr) {
        spa_hook_remove(&p.core_listener);
        pw_core_disconnect(p.core);
        p.core = nullptr;
    }
    p.nodes.clear();
    g_stream.server = false;
    g_stream.sources = {};
    p.core_gone = false;
    p.synced = false;
    p.sync_round = 0;
}

bool connect_core(PipeWireSide& p) {
    drop_core(p);
    if (p.context == nullptr) {
        pw_properties* props = pw_properties_new(PW_KEY_APP_NAME, p.program_name.c_str(), nullptr);
        p.context = pw_context_new(pw_thread_loop_get_loop(thread_loop(g_stream.loop)), props,
                                   0);  // takes props
        if (p.context == nullptr)
            return false;
    }
    p.core = pw_context_connect(p.context, nullptr, 0);
    if (p.core == nullptr) {
        g_stream.no_server = true;
        return false;
    }
    pw_core_add_listener(p.core, &p.core_listener, &kCoreEvents, &p);
    p.registry = pw_core_get_registry(p.core, PW_VERSION_REGISTRY, 0);
    if (p.registry != nullptr)
        pw_registry_add_listener(p.registry, &p.registry_listener, &kRegistryEvents, &p);
    p.sync_seq = pw_core_sync(p.core, PW_ID_CORE, 0);
    return true;
}

// The loop started and the core connecting or connected, under the loop's lock; false (the
// lock not taken) without a loop.  again: a broken connection is made anew.
bool connect(PipeWireSide& p, bool again) {
    if (!p.library_up) {
        pw_init(nullptr, nullptr);
        p.library_up = true;
    }
    if (!server_stream_enter(g_stream, "no PipeWire client"))
        return false;
    const bool connected = p.core != nullptr && (!p.core_gone || !again);
    if (!connected && !connect_core(p))
        server_stream_fail(g_stream,
                           p.context != nullptr ? "no PipeWire server" : "no PipeWire client");
    return true;
}

void set_program_name(const char* program_name) {
    g_pipewire.program_name = program_name;
}

void list(SourceList* list) {
    PipeWireSide& p = g_pipewire;
    if (connect(p, false))
        server_stream_leave(g_stream);
    server_stream_list(g_stream, list);
}

void open(pc::CardInput input, const std::string& device, int card_rate) {
    PipeWireSide& p = g_pipewire;
    if (!connect(p, true))
        return;
    drop_stream(p);  // before the data thread's input and rate change
    server_stream_want(g_stream, input, device, card_rate);
    if (p.core == nullptr)
        server_stream_fail(g_stream,
                           p.context != nullptr ? "no PipeWire server" : "no PipeWire client");
    else if (p.synced)
        start_stream(p);  // else on_core_done starts it
    server_stream_leave(g_stream);
}

void set_active(bool paused) {
    PipeWireSide& p = g_pipewire;
    if (p.stream != nullptr)
        pw_stream_set_active(p.stream, !paused);
}

// The core, the context and the loop given back.
void shutdown() {
    server_stream_end(g_stream, [] {
        PipeWireSide& p = g_pipewire;
        drop_core(p);
        if (p.context != nullptr)
            pw_context_destroy(p.context);
        p.context = nullptr;
    });
}

}  // namespace

extern const SourceDriver kPipeWireSource;
// clang-format off
const SourceDriver kPipeWireSource = server_driver<g_stream>({
    .name = "pipewire", .system = "PipeWire", .how = " through PipeWire", .how_in_title = true,
    .set_program_name = set_program_name, .list = list, .open = open, .shutdown = shutdown});
// clang-format on
