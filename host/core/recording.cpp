#include "host/core/recording.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/audio/sound_files.h"
#include "host/audio/source_driver.h"
#include "host/core/options.h"
#include "host/core/printable.h"
#include "host/core/source_choices.h"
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

// What the user was told about an input.
enum class Told { nothing, recording, fallback, lost };

struct Recording {
    const char* name = "";
    void (*set_title)(const char* title) = nullptr;
    bool active = false;  // the card records an input that has a stream
    pc::CardInput input = pc::kCardMicrophone;
    int rate = 0;
    int driver = -1;       // the sound system asked now (an index of kSourceTable), -1: none
    int answered = -1;     // the last one that answered: Tab goes through its sources
    std::string device;    // the source asked for
    bool feeding = false;  // the card takes this input's samples from the ring
    int64_t attempt_ns = 0;
    int64_t recording_ns = 0;
    int64_t next_retry_ns = 0;
    bool server_seen = false;  // a sound server answered in this run: SDL is not tried
    Told told[3] = {Told::nothing, Told::nothing, Told::nothing};
    std::string title;
    bool still = false;         // the stream is paused while nothing looks at the samples
    int still_driver = -1;      // whose stream is paused
    size_t fragment = 0;        // the card's fragment as last told
    int64_t hold_until_ns = 0;  // the card waits for the stream's samples until then
    // The sources chosen for the line and the microphone for this run, for every system (the
    // command line's, else the environment's), and those kept from earlier runs.
    std::string given[3];
    RememberedSources remembered;
    std::string remembered_path;
    bool save_failure_told = false;
};

Recording g_rec;

const SourceDriver& driver_at(int index) {
    return *kSourceTable.drivers[index];
}

// The larger of the fragments the drivers ask for: the card keeps a fragment of any whole.
size_t feed_fragment(const Recording& r) {
    int frames = 0;
    for (int i = 0; i < kSourceTable.count; ++i) {
        if (driver_at(i).fragment_frames != nullptr)
            frames = std::max(frames, driver_at(i).fragment_frames(r.rate));
    }
    return size_t(frames);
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

// A line on standard error.  It names sources and files, whose names anyone may choose:
// their control characters are replaced, as in the terminal's title.
void say(Recording& r, const std::string& text) {
    std::fprintf(stderr, "%s: %s: %s\n", r.name, input_name(r.input), printable_text(text).c_str());
}

// ---------------------------------------------------------------------------------------
// The choices.

void take_choices(Recording& r, const SourceOptions& options) {
    const char* line = std::getenv("OSTREVAN_LINE_SOURCE");
    const char* mic = std::getenv("OSTREVAN_MIC_SOURCE");
    r.given[pc::kCardLine] = !options.line.empty() ? options.line : line != nullptr ? line : "";
    r.given[pc::kCardMicrophone] = !options.mic.empty() ? options.mic : mic != nullptr ? mic : "";
    r.remembered_path = remembered_sources_path();
    if (r.remembered_path.empty())
        return;
    std::string complaint;
    r.remembered = load_remembered_sources(r.remembered_path, &complaint);
    if (!complaint.empty())
        std::fprintf(stderr, "%s: %s: %s\n", r.name, r.remembered_path.c_str(), complaint.c_str());
}

// The source input records through d: its name, empty for the default.
std::string chosen(const Recording& r, pc::CardInput input, const SourceDriver& d) {
    if (!r.given[input].empty())
        return r.given[input];
    return remembered_source(r.remembered, d.name, input);
}

// Whether d's list, as it knows it, lacks device (a name).
bool missing(const SourceDriver& d, const std::string& device) {
    if (device == kDefaultMonitor || device == kDefaultSource)
        return false;
    SourceList list;
    d.list(&list);
    if (list.answer != SourceAnswer::listed)
        return false;
    for (const SourceInfo& s : list.sources) {
        if (s.name == device)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Following the card.

void close_stream(Recording& r) {
    if (r.driver >= 0)
        driver_at(r.driver).close();
    r.driver = -1;
    if (r.feeding)
        pc::sb_set_input_device(r.input, false);
    r.feeding = false;
}

void open_driver(Recording& r, int index, int64_t now) {
    const SourceDriver& d = driver_at(index);
    const std::string name = chosen(r, r.input, d);
    r.driver = index;
    r.device = !name.empty() ? name : r.input == pc::kCardLine ? kDefaultMonitor : kDefaultSource;
    r.attempt_ns = now;
    r.recording_ns = 0;
    d.open(r.input, r.device, r.rate);
}

// The first system in the table from index on that may be asked (SDL only where no server
// answered), -1 when none.
int next_driver(const Recording& r, int index) {
    for (; index < kSourceTable.count; ++index) {
        if (driver_at(index).server || !r.server_seen)
            return index;
    }
    return -1;
}

void begin_attempt(Recording& r, int64_t now) {
    tell_fragment(r, feed_fragment(r));  // as before a system's periods, if they were longer
    open_driver(r, next_driver(r, 0), now);
}

void start_feeding(Recording& r, int64_t now) {
    if (!r.feeding)
        pc::sb_set_input_device(r.input, true);
    r.feeding = true;
    r.recording_ns = now;
}

// The input records label now, through d: said when it records again after a fault, and
// the first time through a system other than the first.
void report_recording(Recording& r, const SourceDriver& d, const std::string& label) {
    Told& told = r.told[r.input];
    if (told == Told::fallback || told == Told::lost) {
        say(r, "recording again from " + label + d.how);
    } else if (told == Told::nothing && r.driver > 0) {
        std::string before;
        for (int i = 0; i < r.driver && d.server; ++i)
            before += std::string(i == 0 ? "" : " or ") + driver_at(i).system;
        say(r, "no " + (d.server ? before : std::string("sound")) +
                   " server answered; recording from " + label + d.how);
    }
    told = Told::recording;
    set_title(r, std::string(input_name(r.input)) + ": " + label + (d.how_in_title ? d.how : ""));
}

// The attempt failed or the stream ended: what the input carries meanwhile, said once.
void report_failure(Recording& r, const SourceDriver& d, bool no_server, bool was_recording,
                    const std::string& error) {
    Told& told = r.told[r.input];
    const std::string name = input_name(r.input);
    if (was_recording) {
        pc::sb_input_device_lost(r.input);
        if (told != Told::lost)
            say(r, "the recording stopped (" + error + "); the input is quiet until it comes back");
        told = Told::lost;
        set_title(r, name + ": quiet \u2014 recording stopped");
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
    if (missing(d, r.device)) {
        say(r, std::string(d.system) + " has no source " + r.device +
                   "; the input is quiet until it comes (" + r.name +
                   " --list-sources lists the sources)");
        set_title(r, name + ": quiet \u2014 no source " + r.device);
        return;
    }
    say(r, "cannot record from " + r.device + " (" + error + "); the input is quiet");
    set_title(r, name + ": quiet \u2014 cannot record from " + r.device);
}

// The stream of the system asked now.
void check_stream(Recording& r, int64_t now) {
    const SourceDriver& d = driver_at(r.driver);
    StreamStatus s = d.status();
    r.server_seen = r.server_seen || (s.server && d.server);
    if (s.server)
        r.answered = r.driver;
    if (s.recording && !s.failed) {
        if (!r.feeding)
            start_feeding(r, now);
        // The card keeps a period whole, also one the system made longer than asked.
        if (s.quantum > 0)
            tell_fragment(r, std::max(feed_fragment(r), s.quantum));
        if (s.label_known || now - r.recording_ns > kLabelNs)
            report_recording(r, d, s.label_known ? s.label : r.device);
        if (d.take_changes().default_changed) {
            // The user chose another default: the stream follows it.
            d.open(r.input, r.device, r.rate);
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
    if (late && !s.server)
        d.shutdown();
    else
        d.close();
    const int index = r.driver;
    r.driver = -1;
    r.feeding = false;
    r.next_retry_ns = now + kRetryNs;
    // No server for a new stream: the next system.  A recording that stopped is said
    // first; the retries look further then.
    if (no_server && !was_recording) {
        const int next = next_driver(r, index + 1);
        if (next >= 0) {
            open_driver(r, next, now);
            return;
        }
    }
    report_failure(r, d, no_server, was_recording,
                   s.error.empty() ? std::string("no answer") : s.error);
}

// Whether a source came or went in any system.
bool sources_changed() {
    bool changed = false;
    for (int i = 0; i < kSourceTable.count; ++i)
        changed = driver_at(i).take_changes().sources || changed;
    return changed;
}

int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

bool recording_open_files(const char* program_name, const SoundFileOptions& files, int* status) {
    std::string error;
    bool ok = (files.play.empty() || player_open(program_name, files.play, files.loop, &error)) &&
              (files.record.empty() || recorder_create(program_name, files.record, &error));
    if (ok)
        return true;
    std::fprintf(stderr, "%s: %s\n", program_name, printable_text(error).c_str());
    recording_close_files();
    *status = kBadHostOptionStatus;
    return false;
}

void recording_close_files() {
    recorder_close();
    player_close();
}

void recording_start(const char* program_name, const SourceOptions& sources,
                     void (*set_title)(const char* title)) {
    g_rec.name = program_name;
    g_rec.set_title = set_title;
    take_choices(g_rec, sources);
    for (int i = 0; i < kSourceTable.count; ++i) {
        if (driver_at(i).set_program_name != nullptr)
            driver_at(i).set_program_name(program_name);
    }
}

int recording_list_sources(const char* program_name, const SourceOptions& sources) {
    Recording& r = g_rec;
    r.name = program_name;
    take_choices(r, sources);
    std::string tried;
    for (int i = 0; i < kSourceTable.count; ++i) {
        const SourceDriver& d = driver_at(i);
        if (d.set_program_name != nullptr)
            d.set_program_name(program_name);
        SourceList list;
        const int64_t until = monotonic_ns() + kAnswerNs;
        for (d.list(&list); list.answer == SourceAnswer::asking && monotonic_ns() < until;
             d.list(&list)) {
            timespec pause{0, 10 * kMs};
            nanosleep(&pause, nullptr);
        }
        if (list.answer == SourceAnswer::listed) {
            std::fputs(source_list_text(d.system, list.sources, chosen(r, pc::kCardLine, d),
                                        chosen(r, pc::kCardMicrophone, d))
                           .c_str(),
                       stdout);
            d.shutdown();
            return 0;
        }
        d.shutdown();
        tried += std::string(i == 0 ? "" : i + 1 == kSourceTable.count ? " and " : ", ") + d.system;
    }
    std::fprintf(stderr, "%s: no sound system answered (tried %s)\n", program_name, tried.c_str());
    return 1;
}

void recording_step_source(int direction, int64_t now_ns) {
    Recording& r = g_rec;
    if (!r.active || r.input == pc::kCardCd)
        return;
    const int index = r.driver >= 0 ? r.driver : r.answered;
    if (index < 0)
        return;
    const SourceDriver& d = driver_at(index);
    SourceList list;
    d.list(&list);
    if (list.answer != SourceAnswer::listed)
        return;
    const int next = step_source(list.sources, r.input, chosen(r, r.input, d), direction);
    // The key chooses for this run too, over the command line's choice.
    r.given[r.input].clear();
    remember_source(r.remembered, d.name, r.input,
                    next >= 0 ? list.sources[size_t(next)].name : "");
    std::string error;
    if (!r.remembered_path.empty() &&
        !save_remembered_sources(r.remembered_path, r.remembered, &error) && !r.save_failure_told) {
        r.save_failure_told = true;
        std::fprintf(stderr, "%s: the choice is not kept for the next runs (%s)\n", r.name,
                     error.c_str());
    }
    close_stream(r);
    tell_fragment(r, feed_fragment(r));
    open_driver(r, index, now_ns);
    // The title names the new source at once: as the stream names it, where it is recording
    // already (JACK's connects at once), else as the list describes it, the default only
    // where one source is what it records (the stream names the others when it reports).
    const StreamStatus opened = d.status();
    if (opened.recording && opened.label_known) {
        check_stream(r, now_ns);
        return;
    }
    std::string label = next >= 0 ? list.sources[size_t(next)].description : "";
    int defaults = 0;
    for (size_t i = 0; next < 0 && i < list.sources.size(); ++i) {
        const SourceInfo& s = list.sources[i];
        if (r.input == pc::kCardLine ? s.default_line : s.default_mic) {
            label = s.description;
            ++defaults;
        }
    }
    if (!label.empty() && defaults <= 1)
        set_title(r,
                  std::string(input_name(r.input)) + ": " + label + (d.how_in_title ? d.how : ""));
}

void recording_follow_card(int64_t now_ns) {
    Recording& r = g_rec;
    if (r.still && r.driver != r.still_driver)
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
    if (r.driver >= 0)
        check_stream(r, now_ns);
    else if (sources_changed() || now_ns >= r.next_retry_ns)
        begin_attempt(r, now_ns);
}

void recording_set_still(bool still, int64_t now_ns) {
    Recording& r = g_rec;
    // Only a stream that can pause does.
    if (still && (recorder_taps() || r.driver < 0 || driver_at(r.driver).pause == nullptr))
        still = false;
    if (still == r.still)
        return;
    r.still = still;
    if (still) {
        pc::sb_set_input_hold(true);
        r.hold_until_ns = 0;
        r.still_driver = r.driver;
    } else {
        r.hold_until_ns = now_ns + kHoldAfterStillNs;
    }
    for (int i = 0; i < kSourceTable.count; ++i) {
        if (driver_at(i).pause != nullptr && (!still || i == r.driver))
            driver_at(i).pause(still);
    }
}

void recording_follow_files(int64_t) {
    recorder_drain();
}

void recording_close_all() {
    Recording& r = g_rec;
    close_stream(r);
    r.active = false;
    for (int i = 0; i < kSourceTable.count; ++i)
        driver_at(i).shutdown();
}
