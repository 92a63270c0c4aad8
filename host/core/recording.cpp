#include "host/core/recording.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/audio/pipewire_source.h"
#include "host/audio/pulse_source.h"
#include "host/audio/sdl_capture.h"
#include "host/audio/sound_files.h"
#include "host/core/options.h"
#include "pc/sound_card.h"

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kRetryNs = 1500 * kMs;
// A server that takes longer than this to answer counts as none.
constexpr int64_t kAnswerNs = 3000 * kMs;
// How long a new stream may take to name its source before the title shows its device.
constexpr int64_t kLabelNs = 1000 * kMs;
// After a still picture the card waits for the stream's first samples, for this long at
// most: the stream comes back within a few fragments.
constexpr int64_t kHoldAfterStillNs = 500 * kMs;

enum class Backend { none, pulse, pipewire, sdl };
// What the user was told about an input.
enum class Told { nothing, recording, fallback, lost };

struct Recording {
    const char* name = "";
    void (*set_title)(const char* title) = nullptr;
    bool active = false;  // the card records an input that has a stream
    pc::CardInput input = pc::kCardMicrophone;
    int rate = 0;
    std::string device;  // the source asked for
    Backend backend = Backend::none;
    bool feeding = false;  // the card takes this input's samples from the ring
    int64_t attempt_ns = 0;
    int64_t recording_ns = 0;
    int64_t next_retry_ns = 0;
    bool server_seen = false;  // a sound server answered in this run: SDL is not tried
    Told told[3] = {Told::nothing, Told::nothing, Told::nothing};
    std::string title;
    bool still = false;  // the stream is paused while nothing looks at the samples
    Backend still_backend = Backend::none;  // whose stream is paused
    size_t fragment = 0;                    // the card's fragment as last told
    int64_t hold_until_ns = 0;              // the card waits for the stream's samples until then
};

Recording g_rec;

// The larger of the two sources' fragments: the card keeps a fragment of either whole.
size_t feed_fragment(const Recording& r) {
    return size_t(std::max(capture_buffer_frames(r.rate), pulse_fragment_frames(r.rate)));
}

void tell_fragment(Recording& r, size_t fragment) {
    if (fragment == r.fragment)
        return;
    r.fragment = fragment;
    pc::sb_set_feed_fragment(fragment);
}

const char* input_name(pc::CardInput input) {
    return input == pc::kCardLine ? "LINE" : input == pc::kCardCd ? "CD" : "MIC";
}

void set_title(Recording& r, const std::string& text) {
    std::string title = std::string(r.name) + " \u2014 " + text;
    if (title == r.title || r.set_title == nullptr)
        return;
    r.title = title;
    r.set_title(title.c_str());
}

void say(Recording& r, const std::string& text) {
    std::fprintf(stderr, "%s: %s: %s\n", r.name, input_name(r.input), text.c_str());
}

std::string device_for(pc::CardInput input) {
    const char* v =
        std::getenv(input == pc::kCardLine ? "OSTREVAN_LINE_SOURCE" : "OSTREVAN_MIC_SOURCE");
    if (v != nullptr && v[0] != 0)
        return v;
    return input == pc::kCardLine ? "@DEFAULT_MONITOR@" : "@DEFAULT_SOURCE@";
}

// ---------------------------------------------------------------------------------------
// Following the card.

void close_stream(Recording& r) {
    if (r.backend == Backend::pulse)
        pulse_close();
    if (r.backend == Backend::pipewire)
        pipewire_close();
    if (r.backend == Backend::sdl)
        sdl_capture_close();
    r.backend = Backend::none;
    if (r.feeding)
        pc::sb_set_input_device(r.input, false);
    r.feeding = false;
}

void begin_attempt(Recording& r, int64_t now) {
    r.device = device_for(r.input);
    r.backend = Backend::pulse;
    r.attempt_ns = now;
    r.recording_ns = 0;
    tell_fragment(r, feed_fragment(r));  // as before PipeWire's quanta, if they were larger
    pulse_open(r.input, r.device, r.rate);
}

// Where no pulse server answers: PipeWire through its own library.
void begin_pipewire(Recording& r, int64_t now) {
    r.backend = Backend::pipewire;
    r.attempt_ns = now;
    r.recording_ns = 0;
    pipewire_open(r.input, r.device, r.rate);
}

void start_feeding(Recording& r, int64_t now) {
    if (!r.feeding)
        pc::sb_set_input_device(r.input, true);
    r.feeding = true;
    r.recording_ns = now;
}

// The input records label now: said when it records again after a fault.  The title names
// how too when how_in_title.
void report_recording(Recording& r, const std::string& label, const char* how,
                      bool how_in_title = false) {
    Told& told = r.told[r.input];
    if (told == Told::fallback || told == Told::lost)
        say(r, "recording again from " + label + how);
    told = Told::recording;
    set_title(r, std::string(input_name(r.input)) + ": " + label + (how_in_title ? how : ""));
}

// The attempt failed or the stream ended: what the input carries meanwhile, said once.
void report_failure(Recording& r, bool no_server, bool was_recording, const std::string& error) {
    Told& told = r.told[r.input];
    const char* name = input_name(r.input);
    if (was_recording) {
        pc::sb_input_device_lost(r.input);
        if (told != Told::lost)
            say(r, "the recording stopped (" + error + "); the input is quiet until it comes back");
        told = Told::lost;
        set_title(r, std::string(name) + ": quiet \u2014 recording stopped");
        return;
    }
    if (told == Told::lost || told == Told::fallback)
        return;  // said already; the retries go on quietly
    told = Told::fallback;
    if (no_server) {
        if (r.input == pc::kCardLine) {
            say(r, "no sound server answered; the line input carries the test signal");
            set_title(r, "LINE: test signal \u2014 no sound server");
        } else {
            say(r, "no sound server answered; the microphone input is quiet");
            set_title(r, "MIC: quiet \u2014 no sound server");
        }
        return;
    }
    pc::sb_input_device_lost(r.input);
    say(r, "cannot record from " + r.device + " (" + error + "); the input is quiet");
    set_title(r, std::string(name) + ": quiet \u2014 cannot record from " + r.device);
}

// The stream's state, from the library of the backend that records.
StreamStatus server_status(Backend backend) {
    return backend == Backend::pulse ? pulse_status() : pipewire_status();
}

// The stream of a sound server (pulse, or PipeWire natively).
void check_server(Recording& r, int64_t now) {
    bool native = r.backend == Backend::pipewire;
    StreamStatus s = server_status(r.backend);
    r.server_seen = r.server_seen || s.server;
    if (s.recording && !s.failed) {
        if (!r.feeding)
            start_feeding(r, now);
        // The card keeps a quantum whole, also one the graph made longer than asked.
        if (native && s.quantum > 0)
            tell_fragment(r, std::max(feed_fragment(r), s.quantum));
        if (s.label_known || now - r.recording_ns > kLabelNs) {
            std::string label = s.label_known ? s.label : r.device;
            if (native && r.told[r.input] == Told::nothing)
                say(r,
                    "no PulseAudio server answered; recording from " + label + " through PipeWire");
            report_recording(r, label, native ? " through PipeWire" : "", native);
        }
        if (native ? pipewire_take_default_changed() : pulse_take_default_changed()) {
            // The user chose another default: the stream follows it.
            if (native)
                pipewire_open(r.input, r.device, r.rate);
            else
                pulse_open(r.input, r.device, r.rate);
            r.attempt_ns = now;
        }
        return;
    }
    bool late = now - r.attempt_ns > kAnswerNs;
    if (!s.failed && !late)
        return;  // still connecting
    bool was_recording = r.feeding;
    bool no_server = s.no_server || (late && !s.server);
    // A server that does not answer: a fresh start next time.
    if (late && !s.server && native)
        pipewire_shutdown();
    else if (late && !s.server)
        pulse_shutdown();
    else if (native)
        pipewire_close();
    else
        pulse_close();
    r.backend = Backend::none;
    r.feeding = false;
    r.next_retry_ns = now + kRetryNs;
    // No pulse server for a new stream: PipeWire natively, if it runs.  A recording that
    // stopped is said first; the retries look for PipeWire then.
    if (no_server && !native && !was_recording) {
        begin_pipewire(r, now);
        return;
    }
    if (no_server && !r.server_seen) {
        std::string label = sdl_capture_open(r.input, r.rate);
        if (!label.empty()) {
            r.backend = Backend::sdl;
            start_feeding(r, now);
            if (r.told[r.input] != Told::lost)
                say(r, "no sound server answered; recording from " + label + " through SDL");
            report_recording(r, label, " through SDL");
            return;
        }
    }
    report_failure(r, no_server, was_recording,
                   s.error.empty() ? std::string("no answer") : s.error);
}

}  // namespace

bool recording_open_files(const char* program_name, const SoundFileOptions& files, int* status) {
    std::string error;
    bool ok = (files.play.empty() || player_open(program_name, files.play, files.loop, &error)) &&
              (files.record.empty() || recorder_create(program_name, files.record, &error));
    if (ok)
        return true;
    std::fprintf(stderr, "%s: %s\n", program_name, error.c_str());
    recording_close_files();
    *status = kBadHostOptionStatus;
    return false;
}

void recording_close_files() {
    recorder_close();
    player_close();
}

void recording_start(const char* program_name, void (*set_title)(const char* title)) {
    g_rec.name = program_name;
    g_rec.set_title = set_title;
    pulse_set_program_name(program_name);
    pipewire_set_program_name(program_name);
}

void recording_follow_card(int64_t now_ns) {
    Recording& r = g_rec;
    if (r.still && r.backend != r.still_backend)
        recording_set_still(false, now_ns);
    if (!r.still && r.hold_until_ns != 0 && now_ns >= r.hold_until_ns) {
        r.hold_until_ns = 0;
        pc::sb_set_input_hold(false);
    }
    recorder_drain();
    int rate = int(pc::sb_recording_rate());
    pc::CardInput input = pc::sb_recording_input();
    if (input == pc::kCardLine && player_active()) {
        // The line input plays its file: no stream for it.
        if (r.active)
            close_stream(r);
        r.active = false;
        if (rate > 0)
            set_title(r, "LINE: " + player_path() + (player_ended() ? " \u2014 ended" : ""));
        return;
    }
    if (rate <= 0 || input == pc::kCardCd) {
        if (r.active)
            close_stream(r);
        r.active = false;
        if (rate > 0)
            set_title(r, "CD: test signal");
        return;
    }
    if (!r.active || input != r.input || rate != r.rate) {
        close_stream(r);
        r.active = true;
        r.input = input;
        r.rate = rate;
        tell_fragment(r, feed_fragment(r));
        begin_attempt(r, now_ns);
        return;
    }
    switch (r.backend) {
        case Backend::pulse:
        case Backend::pipewire:
            check_server(r, now_ns);
            break;
        case Backend::sdl:
            if (sdl_capture_take_removed()) {
                r.backend = Backend::none;
                r.feeding = false;
                r.next_retry_ns = 0;
                report_failure(r, false, true, "the device went away");
            }
            break;
        case Backend::none:
            if (sdl_capture_take_added() || pulse_take_source_added() ||
                pipewire_take_source_added() || now_ns >= r.next_retry_ns)
                begin_attempt(r, now_ns);
            break;
    }
}

void recording_set_still(bool still, int64_t now_ns) {
    Recording& r = g_rec;
    // Only a sound server's stream pauses.
    if (still &&
        (recorder_taps() || (r.backend != Backend::pulse && r.backend != Backend::pipewire)))
        still = false;
    if (still == r.still)
        return;
    r.still = still;
    if (still) {
        pc::sb_set_input_hold(true);
        r.hold_until_ns = 0;
        r.still_backend = r.backend;
    } else {
        r.hold_until_ns = now_ns + kHoldAfterStillNs;
    }
    if (!still || r.backend == Backend::pulse)
        pulse_pause(still);
    if (!still || r.backend == Backend::pipewire)
        pipewire_pause(still);
}

void recording_follow_files(int64_t) {
    recorder_drain();
}

void recording_close_all() {
    Recording& r = g_rec;
    close_stream(r);
    r.active = false;
    pulse_shutdown();
    pipewire_shutdown();
    sdl_capture_shutdown();
}
