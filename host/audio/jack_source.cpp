// JACK's driver (libjack: a JACK server, or PipeWire's JACK server where its libjack is the
// one found): the analyzer is a client with two input ports, connected to what the input
// records, resampled to the card's rate and fed to one of the card's inputs.  A port named
// by the host ("client:port", as jack_lsp shows it) is connected to the first input port;
// without a name the microphone records the system's capture ports and the line input the
// ports that feed the system's playback ports (the first two of each, one to each input
// port, so that what plays on the left and on the right both count); mono is the mean of
// the input ports in use.  When other clients connect to the playback ports, or the port
// recorded goes away, the recording's status says so; when the server ends, the stream
// fails as a pulse server's does when it restarts.  The server's messages are not printed:
// the recording says what went wrong.
//
// Threads: the program's thread makes every call to the server (connections, lists), each a
// short request to a server that runs.  JACK's notification thread only raises atomic flags
// (a port came or went, connections changed, the server ended us); the program's thread
// looks at them in status and take_changes.  The process thread reads what the program's
// thread sets while it holds `process` (whether it feeds, the input, the resampler, the
// ports in use) and skips a period when it cannot take it; it never waits, and never takes
// `side`.  To stop the feed the program's thread clears `feeding` and then waits for
// `process` once: a period under way ends first, and no later one feeds, so that when a
// stream is closed nothing here feeds the card's ring any more.
//
// A client whose server ended is never closed.  libjack's close stops the client's
// notification thread by cancelling it, and when that thread is busy with the server's end
// it may hold a lock the close then waits for: the close never returns.  It holds libjack's
// lock of opening and closing clients meanwhile, so no later client would open either: the
// program would wait for ever, neither recording again nor ending.  Such a client is kept
// instead (its threads are done with the server gone): a little memory for each time the
// server ends, never a program that stops.
#include <dlfcn.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "host/audio/resampler.h"
#include "host/audio/server_stream.h"

namespace {

constexpr int kPorts = 2;
// The server tells of a port that went or a connection that moved a period or so before
// its lists show it: what the stream records is looked at again for this long after.
constexpr std::chrono::milliseconds kLookAgain{500};

// libjack, loaded when JACK is first asked: a desktop that records through a pulse server or
// PipeWire never loads it, nor the libraries it brings.  Without it no JACK server answers.
struct JackLibrary {
    decltype(&jack_activate) activate = nullptr;
    decltype(&jack_client_close) client_close = nullptr;
    decltype(&jack_client_open) client_open = nullptr;
    decltype(&jack_connect) connect = nullptr;
    decltype(&jack_deactivate) deactivate = nullptr;
    decltype(&jack_free) free = nullptr;
    decltype(&jack_get_ports) get_ports = nullptr;
    decltype(&jack_get_sample_rate) get_sample_rate = nullptr;
    decltype(&jack_on_info_shutdown) on_info_shutdown = nullptr;
    decltype(&jack_port_by_name) port_by_name = nullptr;
    decltype(&jack_port_disconnect) port_disconnect = nullptr;
    decltype(&jack_port_flags) port_flags = nullptr;
    decltype(&jack_port_get_all_connections) port_get_all_connections = nullptr;
    decltype(&jack_port_get_buffer) port_get_buffer = nullptr;
    decltype(&jack_port_name) port_name = nullptr;
    decltype(&jack_port_register) port_register = nullptr;
    decltype(&jack_set_error_function) set_error_function = nullptr;
    decltype(&jack_set_info_function) set_info_function = nullptr;
    decltype(&jack_set_port_connect_callback) set_port_connect_callback = nullptr;
    decltype(&jack_set_port_registration_callback) set_port_registration_callback = nullptr;
    decltype(&jack_set_process_callback) set_process_callback = nullptr;
    decltype(&jack_set_sample_rate_callback) set_sample_rate_callback = nullptr;
};

JackLibrary g_lib;

template <typename Function>
bool resolve(void* handle, const char* name, Function* function) {
    void* symbol = dlsym(handle, name);
    *function = reinterpret_cast<Function>(symbol);
    return symbol != nullptr;
}

bool load_library() {
    static bool tried = false, loaded = false;
    if (tried)
        return loaded;
    tried = true;
    void* handle = dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return false;
    loaded = resolve(handle, "jack_activate", &g_lib.activate) &&
             resolve(handle, "jack_client_close", &g_lib.client_close) &&
             resolve(handle, "jack_client_open", &g_lib.client_open) &&
             resolve(handle, "jack_connect", &g_lib.connect) &&
             resolve(handle, "jack_deactivate", &g_lib.deactivate) &&
             resolve(handle, "jack_free", &g_lib.free) &&
             resolve(handle, "jack_get_ports", &g_lib.get_ports) &&
             resolve(handle, "jack_get_sample_rate", &g_lib.get_sample_rate) &&
             resolve(handle, "jack_on_info_shutdown", &g_lib.on_info_shutdown) &&
             resolve(handle, "jack_port_by_name", &g_lib.port_by_name) &&
             resolve(handle, "jack_port_disconnect", &g_lib.port_disconnect) &&
             resolve(handle, "jack_port_flags", &g_lib.port_flags) &&
             resolve(handle, "jack_port_get_all_connections", &g_lib.port_get_all_connections) &&
             resolve(handle, "jack_port_get_buffer", &g_lib.port_get_buffer) &&
             resolve(handle, "jack_port_name", &g_lib.port_name) &&
             resolve(handle, "jack_port_register", &g_lib.port_register) &&
             resolve(handle, "jack_set_error_function", &g_lib.set_error_function) &&
             resolve(handle, "jack_set_info_function", &g_lib.set_info_function) &&
             resolve(handle, "jack_set_port_connect_callback", &g_lib.set_port_connect_callback) &&
             resolve(handle, "jack_set_port_registration_callback",
                     &g_lib.set_port_registration_callback) &&
             resolve(handle, "jack_set_process_callback", &g_lib.set_process_callback) &&
             resolve(handle, "jack_set_sample_rate_callback", &g_lib.set_sample_rate_callback);
    return loaded;
}

struct JackSide {
    std::string program_name = "ostrevan";
    std::mutex side;  // the stream's state (g_stream), for the program's thread
    jack_client_t* client = nullptr;
    jack_port_t* ports[kPorts] = {};
    std::vector<std::string> recorded;  // the ports connected to ours now, sorted
    std::vector<jack_client_t*> ended;  // clients whose server ended: kept, never closed

    // Raised by JACK's threads.
    std::atomic<bool> gone{false};  // the server ended the client
    char gone_reason[256] = {};
    std::atomic<bool> ports_changed{false};
    std::atomic<bool> graph_changed{false};
    std::chrono::steady_clock::time_point look_again_until{};  // for the program's thread

    // For the process thread.
    std::mutex process;
    std::atomic<bool> feeding{false};
    std::atomic<bool> paused{false};
    std::atomic<uint32_t> rate{0};  // the server's rate
    pc::CardInput input = pc::kCardLine;
    int card_rate = 0;
    int used = 0;  // our ports in use, from the first

    CardFeed feed;
    float mix[CardFeed::kChunk];
};

JackSide g_jack;

void look_now();
void set_paused(bool paused);
void drop_connections();

ServerStream g_stream{.loop = &g_jack.side,
                      .lock = [](void* side) { static_cast<std::mutex*>(side)->lock(); },
                      .unlock = [](void* side) { static_cast<std::mutex*>(side)->unlock(); },
                      .refresh = look_now,
                      .apply_pause = set_paused,
                      .drop = drop_connections};

void quiet(const char*) {}

// ---------------------------------------------------------------------------------------
// JACK's threads.

int on_process(jack_nframes_t frames, void* arg) {
    auto& j = *static_cast<JackSide*>(arg);
    g_stream.period.store(frames, std::memory_order_relaxed);
    g_stream.period_rate.store(j.rate.load(std::memory_order_relaxed), std::memory_order_relaxed);
    std::unique_lock<std::mutex> hold(j.process, std::try_to_lock);
    if (!hold.owns_lock() || !j.feeding.load(std::memory_order_acquire) ||
        j.paused.load(std::memory_order_relaxed))
        return 0;
    const uint32_t rate = j.rate.load(std::memory_order_relaxed);
    if (rate != 0 && double(rate) != j.feed.resampler.in_rate)
        resampler_open(j.feed.resampler, rate, j.card_rate);
    const float* in[kPorts];
    const int count = j.used;
    for (int k = 0; k < count; ++k)
        in[k] = static_cast<const float*>(g_lib.port_get_buffer(j.ports[k], frames));
    if (count == 0 || j.feed.resampler.soxr == nullptr)
        return 0;
    for (jack_nframes_t done = 0; done < frames;) {
        const size_t n = std::min<size_t>(frames - done, CardFeed::kChunk);
        for (size_t i = 0; i < n; ++i) {
            float sum = 0;
            for (int k = 0; k < count; ++k)
                sum += in[k][done + i];
            j.mix[i] = sum / float(count);
        }
        feed_card(j.feed, j.input, j.mix, n);
        done += jack_nframes_t(n);
    }
    return 0;
}

void on_shutdown(jack_status_t, const char* reason, void* arg) {
    auto& j = *static_cast<JackSide*>(arg);
    std::snprintf(j.gone_reason, sizeof j.gone_reason, "%s",
                  reason != nullptr && reason[0] != 0 ? reason : "the JACK server ended");
    j.gone.store(true, std::memory_order_release);
}

void on_port_registration(jack_port_id_t, int, void* arg) {
    static_cast<JackSide*>(arg)->ports_changed.store(true);
}

void on_port_connect(jack_port_id_t, jack_port_id_t, int, void* arg) {
    static_cast<JackSide*>(arg)->graph_changed.store(true);
}

int on_sample_rate(jack_nframes_t rate, void* arg) {
    static_cast<JackSide*>(arg)->rate.store(rate);
    return 0;
}

// ---------------------------------------------------------------------------------------
// The program's thread.

// The names of a list from the server, which it frees.
std::vector<std::string> names_of(const char** ports) {
    std::vector<std::string> names;
    for (size_t i = 0; ports != nullptr && ports[i] != nullptr; ++i)
        names.emplace_back(ports[i]);
    g_lib.free(ports);
    return names;
}

// "port of client", as the list and the title show a port.
std::string described(const std::string& port) {
    const size_t colon = port.find(':');
    return colon == std::string::npos ? port
                                      : port.substr(colon + 1) + " of " + port.substr(0, colon);
}

// The system's ports a default records: the first capture ports for the microphone, the
// first playback ports (what feeds them) for the line, one for each of our ports.
std::vector<std::string> default_ports(jack_client_t* client, bool line) {
    std::vector<std::string> ports =
        names_of(g_lib.get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                 JackPortIsPhysical | (line ? JackPortIsInput : JackPortIsOutput)));
    ports.resize(std::min(ports.size(), size_t(kPorts)));
    return ports;
}

// The ports that feed a port, sorted.
std::vector<std::string> feeders(jack_client_t* client, const std::string& port) {
    jack_port_t* p = g_lib.port_by_name(client, port.c_str());
    std::vector<std::string> names = p != nullptr
                                         ? names_of(g_lib.port_get_all_connections(client, p))
                                         : std::vector<std::string>{};
    std::sort(names.begin(), names.end());
    return names;
}

// What each of our ports records for device (*used of them), and the label; false with why
// when nothing can be recorded.
bool sources_of(jack_client_t* client, const std::string& device,
                std::vector<std::string> (&groups)[kPorts], int* used, std::string* label,
                std::string* why) {
    if (device == kDefaultSource || device == kDefaultMonitor) {
        const bool line = device == kDefaultMonitor;
        const std::vector<std::string> system = default_ports(client, line);
        if (system.empty()) {
            *why = line ? "no playback ports" : "no capture ports";
            return false;
        }
        // A playback port that nothing feeds stays in use: its silence counts.
        *used = int(system.size());
        for (int k = 0; k < *used; ++k)
            groups[k] = line ? feeders(client, system[size_t(k)])
                             : std::vector<std::string>{system[size_t(k)]};
        *label =
            line ? "monitor of " + system[0].substr(0, system[0].find(':')) : described(system[0]);
        return true;
    }
    jack_port_t* p = g_lib.port_by_name(client, device.c_str());
    if (p == nullptr || (g_lib.port_flags(p) & JackPortIsOutput) == 0) {
        *why = "no such port";
        return false;
    }
    groups[0] = {device};
    *used = 1;
    *label = described(device);
    return true;
}

void disconnect_ports(JackSide& j) {
    j.feeding.store(false, std::memory_order_release);
    // A period that is feeding ends first; the next ones see that nothing is fed.
    { std::lock_guard<std::mutex> period_done(j.process); }
    for (jack_port_t* port : j.ports) {
        if (port != nullptr)
            g_lib.port_disconnect(j.client, port);
    }
    j.recorded.clear();
}

void drop_client(JackSide& j) {
    if (j.client != nullptr) {
        j.feeding.store(false);
        if (j.gone.load()) {
            j.ended.push_back(j.client);
        } else {
            g_lib.deactivate(j.client);
            g_lib.client_close(j.client);
        }
    }
    j.client = nullptr;
    std::fill(std::begin(j.ports), std::end(j.ports), nullptr);
    j.recorded.clear();
    j.gone.store(false);
    std::lock_guard<std::mutex> hold(j.process);
    resampler_close(j.feed.resampler);
}

// A client of the server, active; false when no server answers.
bool connect_client(JackSide& j) {
    if (j.client != nullptr)
        return true;
    if (!load_library()) {
        std::lock_guard<std::mutex> side(j.side);
        g_stream.server = false;
        g_stream.no_server = true;
        return false;
    }
    g_lib.set_error_function(quiet);
    g_lib.set_info_function(quiet);
    jack_status_t status{};
    j.client = g_lib.client_open(j.program_name.c_str(), JackNoStartServer, &status);
    std::lock_guard<std::mutex> side(j.side);
    if (j.client == nullptr) {
        g_stream.server = false;
        g_stream.no_server = true;
        return false;
    }
    for (int k = 0; k < kPorts; ++k) {
        const std::string name = "in_" + std::to_string(k + 1);
        j.ports[k] = g_lib.port_register(j.client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                         JackPortIsInput, 0);
    }
    j.rate.store(g_lib.get_sample_rate(j.client));
    g_lib.set_process_callback(j.client, on_process, &j);
    g_lib.on_info_shutdown(j.client, on_shutdown, &j);
    g_lib.set_port_registration_callback(j.client, on_port_registration, &j);
    g_lib.set_port_connect_callback(j.client, on_port_connect, &j);
    g_lib.set_sample_rate_callback(j.client, on_sample_rate, &j);
    if (j.ports[0] == nullptr || j.ports[1] == nullptr || g_lib.activate(j.client) != 0) {
        g_lib.client_close(j.client);
        j.client = nullptr;
        g_stream.no_server = true;
        return false;
    }
    g_stream.server = true;
    g_stream.no_server = false;
    return true;
}

// What JACK's threads raised: the server that ended us, ports that came or went, and
// connections that moved what a default records (looked at until the server's lists show
// them).
void look(JackSide& j) {
    if (j.client == nullptr)
        return;
    if (j.gone.load(std::memory_order_acquire)) {
        const std::string reason = j.gone_reason;
        drop_client(j);
        std::lock_guard<std::mutex> side(j.side);
        g_stream.server = false;
        if (g_stream.want_stream)
            server_stream_fail(g_stream, reason);
        return;
    }
    const bool ports = j.ports_changed.exchange(false);
    const bool graph = j.graph_changed.exchange(false);
    const auto now_time = std::chrono::steady_clock::now();
    if (ports || graph)
        j.look_again_until = now_time + kLookAgain;
    const bool again = now_time < j.look_again_until;
    std::lock_guard<std::mutex> side(j.side);
    g_stream.changes.sources = g_stream.changes.sources || ports;
    if (!g_stream.recording || !again)
        return;
    if (!follows_default(g_stream) &&
        g_lib.port_by_name(j.client, g_stream.device.c_str()) == nullptr) {
        disconnect_ports(j);
        server_stream_fail(g_stream, "the port went away");
        return;
    }
    if (g_stream.device == kDefaultMonitor) {
        std::vector<std::string> groups[kPorts];
        std::string label, why;
        std::vector<std::string> now;
        int used = 0;
        if (sources_of(j.client, g_stream.device, groups, &used, &label, &why)) {
            for (const auto& g : groups)
                now.insert(now.end(), g.begin(), g.end());
            std::sort(now.begin(), now.end());
        }
        if (now != j.recorded)
            g_stream.changes.default_changed = true;
    }
}

void set_program_name(const char* program_name) {
    g_jack.program_name = program_name;
}

void list(SourceList* list) {
    JackSide& j = g_jack;
    look(j);
    *list = {};
    if (!connect_client(j)) {
        list->answer = SourceAnswer::none;
        return;
    }
    list->answer = SourceAnswer::listed;
    const std::vector<std::string> capture = default_ports(j.client, false);
    std::vector<std::string> playing;
    for (const std::string& p : default_ports(j.client, true)) {
        const std::vector<std::string> f = feeders(j.client, p);
        playing.insert(playing.end(), f.begin(), f.end());
    }
    for (const std::string& name :
         names_of(g_lib.get_ports(j.client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput))) {
        SourceInfo info{name, described(name)};
        info.default_mic = std::find(capture.begin(), capture.end(), name) != capture.end();
        info.default_line = std::find(playing.begin(), playing.end(), name) != playing.end();
        list->sources.push_back(info);
    }
}

void open(pc::CardInput input, const std::string& device, int card_rate) {
    JackSide& j = g_jack;
    look(j);
    {
        std::lock_guard<std::mutex> side(j.side);
        server_stream_want(g_stream, input, device, card_rate);
    }
    if (!connect_client(j)) {
        std::lock_guard<std::mutex> side(j.side);
        server_stream_fail(g_stream, "no JACK server");
        return;
    }
    disconnect_ports(j);
    std::vector<std::string> groups[kPorts];
    std::string label, why;
    int used = 0;
    if (!sources_of(j.client, device, groups, &used, &label, &why)) {
        std::lock_guard<std::mutex> side(j.side);
        server_stream_fail(g_stream, why);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(j.process);
        for (int k = 0; k < used; ++k) {
            for (const std::string& source : groups[k]) {
                g_lib.connect(j.client, source.c_str(), g_lib.port_name(j.ports[k]));
                j.recorded.push_back(source);
            }
        }
        std::sort(j.recorded.begin(), j.recorded.end());
        j.used = used;
        j.input = input;
        j.card_rate = card_rate;
        resampler_open(j.feed.resampler, j.rate.load(), card_rate);
    }
    j.feeding.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> side(j.side);
    g_stream.recording = true;
    g_stream.label = label;
    g_stream.label_known = true;
}

void set_paused(bool paused) {
    g_jack.paused.store(paused);
}

void drop_connections() {
    if (g_jack.client != nullptr)
        disconnect_ports(g_jack);
}

void look_now() {
    look(g_jack);
}

void shutdown() {
    JackSide& j = g_jack;
    server_stream_close(g_stream);
    drop_client(j);
    std::lock_guard<std::mutex> side(j.side);
    g_stream.server = false;
}

}  // namespace

extern const SourceDriver kJackSource;
// clang-format off
const SourceDriver kJackSource = server_driver<g_stream>({
    .name = "jack", .system = "JACK", .how = " through JACK", .how_in_title = true,
    .set_program_name = set_program_name, .list = list, .open = open, .shutdown = shutdown});
// clang-format on
