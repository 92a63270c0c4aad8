// The render face: vantori --play FILE --video OUT.  No window, no sound server: the
// analyzer runs on the machine's virtual clock, which moves from one picture of a display at
// --fps to the next, and every picture the analyzer would show at that moment of the file
// goes into the video (host/media/video_file), at --scale times the 672 x 512 frame, with
// the file's own sound beside it.  The render is as fast as the computer allows and ends
// when the file ends.
//
// Time 0 of the video is the moment the card starts to record the file: picture k is the
// one the analyzer shows k / fps seconds later, after the frame that ran then (a frame that
// takes longer than a picture's time shows its picture at the next one, as on a display),
// and keys (--keys) go into the BIOS buffer at their times.  The frame is the screen as
// host/core/video_frame draws it.
//
// On a terminal the render shows one progress line on standard error, written over itself;
// elsewhere only the result line at the end.  A write that fails ends the program (status
// 1) with what was written left playable; an ending signal ends it through its exit
// sequence with a finished file.
#include <sndfile.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/core/core.h"
#include "host/core/video_frame.h"
#include "host/media/render_progress.h"
#include "host/media/video_file.h"
#include "pc/pc.h"
#include "pc/sound_card.h"
#include "pc/vga.h"

namespace {

constexpr int64_t kSecond = 1000000000;
constexpr int64_t kProgressIntervalNs = 250 * 1000000LL;
// Sound frames read from the file at a time.
constexpr sf_count_t kSoundPiece = 4096;

struct RenderFace {
    const char* name = "";
    VideoOptions options;
    VideoFile video;
    std::string failure;  // why writing failed, said once
    SNDFILE* sound = nullptr;
    SF_INFO info{};
    std::vector<float> piece;
    int64_t sound_given = 0;  // frames of the file given to the video
    double seconds = 0;       // the file's length
    bool started = false;     // the card records: time 0 is known
    int64_t start_ns = 0;     // machine time of the video's time 0
    int64_t frame = 0;        // the next picture's number
    size_t next_key = 0;
    bool end_asked = false;
    VideoFrame picture;  // the frame as the last picture left it
    // Progress.
    bool on_terminal = false;
    int64_t wall_start_ns = 0;
    int64_t next_progress_ns = 0;
    bool progress_shown = false;
};

RenderFace g_face;

int64_t wall_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * kSecond + ts.tv_nsec;
}

// Picture k's time on the machine's clock.
int64_t picture_ns(const RenderFace& f, int64_t k) {
    return f.start_ns + k * kSecond / f.options.fps;
}

bool asked(const HostOptions& options) {
    return !options.video.path.empty() && !options.files.play.empty();
}

FaceOpen open(const HostRun& run, pc::MachineConfig*) {
    RenderFace& f = g_face;
    FaceOpen answer;
    answer.status = 2;
    f.name = run.program.name;
    f.options = run.options.video;
    const std::string& path = run.options.files.play;
    f.info = SF_INFO{};
    f.sound = sf_open(path.c_str(), SFM_READ, &f.info);
    if (f.sound == nullptr || f.info.channels <= 0 || f.info.samplerate <= 0) {
        std::fprintf(stderr, "%s: cannot render %s: %s\n", f.name, path.c_str(),
                     sf_strerror(f.sound));
        if (f.sound != nullptr)
            sf_close(f.sound);
        f.sound = nullptr;
        return answer;
    }
    f.seconds = double(f.info.frames) / double(f.info.samplerate);
    f.piece.assign(size_t(kSoundPiece) * size_t(f.info.channels), 0.0f);
    video_frame_init(f.picture, 1);
    VideoSettings settings = video_settings(f.options, f.info.samplerate, f.info.channels);
    settings.beside = true;  // the encoding beside the analyzer's frames, nothing lost
    std::string error;
    if (!video_open(f.video, settings, &error)) {
        std::fprintf(stderr, "%s: %s\n", f.name, error.c_str());
        sf_close(f.sound);
        f.sound = nullptr;
        return answer;
    }
    f.on_terminal = isatty(STDERR_FILENO) != 0;
    f.wall_start_ns = wall_ns();
    answer.shown = true;
    answer.status = 0;
    return answer;
}

// Writing failed: said once, and the program ends (status 1) with what was written.
void fail(RenderFace& f) {
    if (!f.failure.empty())
        return;
    f.failure = video_error(f.video);
    if (f.progress_shown)
        std::fputs("\n", stderr);
    f.progress_shown = false;
    std::fprintf(stderr, "%s: %s\n", f.name, f.failure.c_str());
    pc::request_break(1);
}

// The file's sound up to frame `until` of it (or its end).
void give_sound(RenderFace& f, int64_t until) {
    while (f.failure.empty() && f.sound_given < until) {
        const sf_count_t want = sf_count_t(std::min<int64_t>(kSoundPiece, until - f.sound_given));
        const sf_count_t got = sf_readf_float(f.sound, f.piece.data(), want);
        if (got <= 0)
            return;
        if (!video_add_sound(f.video, f.piece.data(), size_t(got)))
            fail(f);
        f.sound_given += got;
    }
}

void show_progress(RenderFace& f, bool force) {
    if (!f.on_terminal)
        return;
    const int64_t now = wall_ns();
    if (!force && now < f.next_progress_ns)
        return;
    f.next_progress_ns = now + kProgressIntervalNs;
    const double done = double(f.frame) / f.options.fps;
    const std::string line = progress_line(std::min(done, f.seconds), f.seconds,
                                           double(now - f.wall_start_ns) / double(kSecond));
    std::fprintf(stderr, "\r%s: %s\033[K", f.name, line.c_str());
    std::fflush(stderr);
    f.progress_shown = true;
}

// The pictures due by now: the ones whose time has come since the last, each the screen
// as it shows now (a frame that took longer than a picture's time shows at the next one).
void take_pictures(RenderFace& f, int64_t now) {
    if (!f.started || !f.failure.empty() || f.end_asked)
        return;
    while (picture_ns(f, f.frame) <= now) {
        if (double(f.frame) >= f.seconds * f.options.fps) {
            // The file's end: the program ends through its exit sequence.
            f.end_asked = true;
            pc::request_break(0);
            return;
        }
        const bool blink = blink_phase_on(picture_ns(f, f.frame) - f.start_ns);
        const bool written =
            video_frame_update(f.picture, blink)
                ? video_add_picture(f.video, f.picture.pixels.data(), size_t(f.picture.width))
                : video_repeat_picture(f.video);
        if (!written) {
            fail(f);
            return;
        }
        ++f.frame;
        give_sound(f, f.frame * int64_t(f.info.samplerate) / f.options.fps);
    }
    show_progress(f, false);
}

// Time 0 is the moment the card started to record: as many samples ago as it has recorded.
void find_start(RenderFace& f) {
    if (f.started)
        return;
    const int32_t rate = pc::sb_recording_rate();
    if (rate <= 0)
        return;
    f.started = true;
    f.start_ns = pc::now_ns() - int64_t(pc::sb_samples_recorded()) * kSecond / rate;
}

void take_input() {
    RenderFace& f = g_face;
    if (!f.started)
        return;
    const std::vector<TimedKey>& keys = f.options.keys;
    while (f.next_key < keys.size() && f.start_ns + keys[f.next_key].time_ns <= pc::now_ns()) {
        if (!pc::push_key(keys[f.next_key].word))
            break;  // the BIOS buffer is full: the key comes at the next look
        ++f.next_key;
    }
}

// A frame ended: its picture for the picture's time that has come.
bool present(int64_t now) {
    RenderFace& f = g_face;
    find_start(f);
    take_pictures(f, now);
    return true;
}

// The time from this frame to the next picture's.
int64_t frame_period_ns() {
    RenderFace& f = g_face;
    if (!f.started)
        return 0;
    return std::max<int64_t>(0, picture_ns(f, f.frame) - pc::now_ns());
}

// The program waits: the clock moves to its deadline, or to the next picture or key when
// that comes first, whose pictures are taken on the way.
bool wait(int64_t deadline_ns, FaceWait) {
    RenderFace& f = g_face;
    int64_t target = deadline_ns;
    if (f.started && !f.end_asked && f.failure.empty()) {
        target = std::min(target, picture_ns(f, f.frame));
        if (f.next_key < f.options.keys.size())
            target = std::min(target, f.start_ns + f.options.keys[f.next_key].time_ns);
    }
    if (target == pc::kNoDeadline) {
        // Nothing will ever come (the card does not record, the end was asked): the
        // program is told to end rather than wait for ever.
        if (!f.end_asked) {
            f.end_asked = true;
            pc::request_break(0);
        }
        return true;
    }
    if (target > pc::now_ns())
        pc::advance_clock(target - pc::now_ns());
    take_pictures(f, pc::now_ns());
    return true;
}

bool close() {
    RenderFace& f = g_face;
    // The sound as far as the pictures go: the whole file when the render reached its end.
    if (f.failure.empty())
        give_sound(f, f.frame * int64_t(f.info.samplerate) / f.options.fps);
    if (f.progress_shown) {
        show_progress(f, true);
        std::fputs("\n", stderr);
    }
    VideoSummary summary;
    std::string error;
    bool ok = video_close(f.video, &summary, &error);
    if (ok)
        std::fprintf(stderr, "%s: %s\n", f.name, result_line(f.options.path, summary).c_str());
    else if (f.failure.empty())
        std::fprintf(stderr, "%s: %s\n", f.name, error.c_str());
    if (f.sound != nullptr)
        sf_close(f.sound);
    f.sound = nullptr;
    return ok && f.failure.empty();
}

}  // namespace

extern const FaceDriver kRenderFace;
// clang-format off
const FaceDriver kRenderFace{.name = "render", .asked = asked, .open = open,
                             .take_input = take_input, .present = present,
                             .frame_period_ns = frame_period_ns, .wait = wait, .close = close};
// clang-format on
