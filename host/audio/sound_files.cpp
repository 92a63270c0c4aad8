#include "host/audio/sound_files.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/audio/resampler.h"
#include "host/audio/sound_reader.h"
#include "host/core/printable.h"
#include "pc/sound_card.h"

namespace {

// Frames read from the file at a time, at most; fewer when the card's rate is far above the
// file's, so that one piece's output fits kOutSamples.
constexpr size_t kReadFrames = 1024;
constexpr size_t kOutSamples = 8192;

struct Player {
    const char* name = "";
    std::string path;
    bool loop = false;
    bool quiet = false;  // a render says the file's end and faults itself
    SoundReader reader;
    Resampler resampler;
    int32_t rate = 0;  // the card's rate the resampler brings the file to
    std::vector<float> frames;
    float mono[kReadFrames];
    float out[kOutSamples];
    uint8_t ready[kOutSamples];
    size_t ready_count = 0, ready_at = 0;
    bool input_done = false;  // the file's last frame went into the resampler
    bool ended = false;       // and the resampler's last sample went to the card
    bool end_told = false;
    bool first_pass = true;  // faults are said on the first pass through the file only
    bool faulted = false;    // a fault was met
    bool broke_off = false;  // the file ended at a fault: said instead of its end
};

Player g_player;

struct Recorder {
    const char* name = "";
    std::string path;
    // At 0 or above a recording exists, even before file is opened; -1 means there is none.
    int fd = -1;
    void (*listen)(const uint8_t* samples, size_t count) = nullptr;
    SNDFILE* file = nullptr;
    int32_t rate = 0;
    // Samples libsndfile accepted; recorder_close removes the file when this is still 0.
    uint64_t written = 0;
    bool failed = false;
    uint8_t piece[8192];
};

Recorder g_recorder;

// The faults the reader met, said once (on the first pass) in the line input's words.
void tell_faults(Player& p) {
    SoundFault fault;
    while (sound_reader_fault(p.reader, &fault)) {
        p.faulted = true;
        if (sound_fault_ends(fault))
            p.broke_off = true;
        if (p.quiet || !p.first_pass)
            continue;
        const char* after = !sound_fault_ends(fault) ? ""
                            : p.loop                 ? "; it plays again from its start"
                                                     : "; the line input is silent";
        std::fprintf(stderr, "%s: LINE: %s%s\n", p.name,
                     printable_text(sound_fault_text(p.reader, fault)).c_str(), after);
    }
}

// The file's next piece, at the card's rate, into ready; false when nothing more comes.
bool produce(Player& p) {
    p.ready_count = p.ready_at = 0;
    size_t made = 0;
    while (made == 0) {
        if (p.input_done) {
            made = resampler_drain(p.resampler, p.out, kOutSamples);
            if (made == 0)
                return false;
            break;
        }
        double ratio = double(p.rate) / double(p.reader.info.rate);
        size_t want = size_t(double(kOutSamples / 2) / ratio);
        want = want < 1 ? 1 : want > kReadFrames ? kReadFrames : want;
        size_t got = sound_reader_read(p.reader, p.frames.data(), want);
        tell_faults(p);
        if (got == 0) {
            if (p.loop && sound_reader_rewind(p.reader)) {
                p.first_pass = false;
                got = sound_reader_read(p.reader, p.frames.data(), want);
            }
            if (got == 0) {
                p.input_done = true;
                continue;
            }
        }
        const int channels = p.reader.info.channels;
        for (size_t f = 0; f < got; ++f) {
            float sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += p.frames[size_t(f) * size_t(channels) + size_t(c)];
            p.mono[f] = sum / float(channels);
        }
        made = resampler_process(p.resampler, p.mono, got, p.out, kOutSamples);
    }
    for (size_t i = 0; i < made; ++i)
        p.ready[i] = card_sample(p.out[i]);
    p.ready_count = made;
    return true;
}

// The card records the line input and its ring is empty: the next wanted samples of the
// file, or what is left of it.
void refill(void* ctx, pc::CardInput input, size_t wanted) {
    Player& p = *static_cast<Player*>(ctx);
    if (p.ended)
        return;
    const int32_t rate = pc::sb_recording_rate();
    if (rate <= 0)
        return;
    if (rate != p.rate) {
        // A new rate of the card: the resampler starts afresh where the file is.
        p.rate = rate;
        p.ready_count = p.ready_at = 0;
        if (!resampler_open(p.resampler, double(p.reader.info.rate), double(rate))) {
            p.ended = true;
            return;
        }
    }
    while (wanted > 0) {
        if (p.ready_at == p.ready_count && !produce(p)) {
            p.ended = true;
            if (!p.end_told) {
                p.end_told = true;
                if (p.quiet || p.broke_off)
                    return;
                std::fprintf(stderr, "%s: LINE: the end of %s; the line input is silent\n", p.name,
                             printable_text(p.path).c_str());
            }
            return;
        }
        size_t n = p.ready_count - p.ready_at;
        if (n > wanted)
            n = wanted;
        pc::sb_feed_samples(input, p.ready + p.ready_at, n);
        p.ready_at += n;
        wanted -= n;
    }
}

// Opens the WAV on the first piece, since its header needs the card's rate, which may not be known
// when the path is created. After a failure later pieces are ignored, while recorder_drain still
// empties the tap and serves the listener.
void write_piece(Recorder& r, const uint8_t* samples, size_t count) {
    if (r.failed || count == 0)
        return;
    if (r.file == nullptr) {
        SF_INFO info{};
        info.samplerate = r.rate > 0 ? r.rate : 8000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
        // SF_FALSE leaves the descriptor with the recorder: sf_close does not close it,
        // recorder_close does.
        r.file = sf_open_fd(r.fd, SFM_WRITE, &info, SF_FALSE);
        if (r.file == nullptr) {
            std::fprintf(stderr, "%s: cannot record to %s: %s\n", r.name, r.path.c_str(),
                         sf_strerror(nullptr));
            r.failed = true;
            return;
        }
        // The header follows every write: the file is whole however the process ends.
        sf_command(r.file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    }
    // Raw bytes can be written as they are, because the card's samples already have the file's
    // format; one byte is one sample, so the counts compare directly.
    sf_count_t put = sf_write_raw(r.file, samples, sf_count_t(count));
    if (put != sf_count_t(count)) {
        std::fprintf(stderr, "%s: cannot write to %s: %s; the recording stops\n", r.name,
                     r.path.c_str(), sf_strerror(r.file));
        r.failed = true;
    }
    r.written += uint64_t(put > 0 ? put : 0);
}

}  // namespace

bool player_open(const char* program_name, const std::string& path, bool loop, std::string* error) {
    Player& p = g_player;
    p.name = program_name;
    std::string reason;
    if (!sound_reader_open(p.reader, program_name, path, &reason)) {
        *error = "cannot play " + path + ": " + reason;
        return false;
    }
    p.frames.assign(kReadFrames * size_t(p.reader.info.channels), 0.0f);
    p.path = path;
    p.loop = loop;
    pc::sb_set_input_refill(pc::kCardLine, refill, &p);
    pc::sb_set_input_device(pc::kCardLine, true);
    return true;
}

bool player_active() {
    return sound_reader_is_open(g_player.reader);
}

const std::string& player_path() {
    return g_player.path;
}

bool player_ended() {
    return g_player.ended;
}

void player_set_quiet(bool quiet) {
    g_player.quiet = quiet;
}

bool player_faulted() {
    return g_player.faulted && !g_player.quiet;
}

void player_close() {
    Player& p = g_player;
    if (!sound_reader_is_open(p.reader))
        return;
    pc::sb_set_input_refill(pc::kCardLine, nullptr, nullptr);
    pc::sb_set_input_device(pc::kCardLine, false);
    resampler_close(p.resampler);
    sound_reader_close(p.reader);
    p = Player{};
}

bool recorder_create(const char* program_name, const std::string& path, std::string* error) {
    Recorder& r = g_recorder;
    r.name = program_name;
    // O_EXCL makes the check for an existing file and the creation one step.
    r.fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (r.fd < 0) {
        *error = errno == EEXIST ? path + " exists already: not overwritten, nothing recorded"
                                 : "cannot record to " + path + ": " + std::strerror(errno);
        return false;
    }
    r.path = path;
    pc::sb_set_recording_tap(true);
    return true;
}

bool recorder_active() {
    return g_recorder.fd >= 0;
}

// The file and the listener share one tap, so it is switched here only when no file is being
// recorded; otherwise recorder_create and recorder_close decide.
void recorder_listen(void (*listen)(const uint8_t* samples, size_t count)) {
    Recorder& r = g_recorder;
    if (listen != nullptr && r.listen == nullptr && r.fd < 0)
        pc::sb_set_recording_tap(true);
    if (listen == nullptr && r.listen != nullptr && r.fd < 0)
        pc::sb_set_recording_tap(false);
    r.listen = listen;
}

bool recorder_taps() {
    return g_recorder.fd >= 0 || g_recorder.listen != nullptr;
}

void recorder_drain() {
    Recorder& r = g_recorder;
    if (!recorder_taps())
        return;
    const int32_t rate = pc::sb_recording_rate();
    // The rate is followed only until the WAV is opened, as its header holds a single one.
    if (rate > 0 && r.file == nullptr)
        r.rate = rate;
    for (;;) {
        size_t n = pc::sb_take_recorded(r.piece, sizeof r.piece);
        if (n == 0)
            break;
        if (r.fd >= 0)
            write_piece(r, r.piece, n);
        if (r.listen != nullptr)
            r.listen(r.piece, n);
    }
}

void recorder_close() {
    Recorder& r = g_recorder;
    if (r.fd < 0)
        return;
    // The samples still in the tap must be taken before it may be switched off below.
    recorder_drain();
    const uint64_t dropped = pc::sb_tap_dropped();
    if (r.listen == nullptr)
        pc::sb_set_recording_tap(false);
    if (dropped > 0)
        std::fprintf(stderr, "%s: %llu samples did not reach %s in time and are missing\n", r.name,
                     static_cast<unsigned long long>(dropped), r.path.c_str());
    // libsndfile finishes the header through the descriptor, so this comes before close.
    if (r.file != nullptr)
        sf_close(r.file);
    r.file = nullptr;
    if (r.written == 0)
        unlink(r.path.c_str());  // nothing recorded: no empty file left behind
    close(r.fd);
    r.fd = -1;
}
