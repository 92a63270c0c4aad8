// The render face: vantori --play FILE --video OUT.  No window, no sound server: the
// analyzer runs on the machine's virtual clock, which moves from one picture of a display at
// --fps to the next, and every picture the analyzer would show at that moment of the file
// goes into the video (host/media/video_file), at --scale times the 672 x 512 frame, with
// the file's own sound beside it (read by host/audio/sound_reader, as the line input reads
// it).  The render is as fast as the computer allows and ends where the file's sound ends.
//
// Time 0 of the video is the moment the card starts to record the file, and the pictures
// are in step with the sound track: the picture of time t is the screen after the frame that
// ran at t + half a picture's time (and the one sample the card takes to record a sample),
// so that a sound first shows on the picture nearest to its time, half a picture early at
// most and half a picture late at most.  That frame is drawn before its picture is taken: the
// virtual clock moves on by a picture's time at the end of each frame (host/core/core.cpp),
// so picture k is taken at k / fps plus one and a half pictures' time (render_lead_ns,
// host/core/video_frame.h).  Keys (--keys) go into the BIOS buffer as much later than their
// times as the pictures are taken, so that a key changes the picture from the one after its
// time.  A frame that takes longer
// than a picture's time shows its picture at the next one, as on a display.  The frame is the
// screen as host/core/video_frame draws it.
//
// The length in the file's header is a promise, not a fact: the render goes on while the
// file has sound and ends with it, the last picture the one whose time the sound reaches.
// What does not decode is said on standard error where it is met (the file and the time):
// a piece skipped (silence in its place, where the file's stamps say how long it was) or the
// file breaking off (the render ends there); the file is finished as always, and the program
// ends with status 1.  Every key of --keys waits for its time; the keys past where the sound
// ended are said at the end, not pressed.
//
// On a terminal the render shows one progress line on standard error, written over itself
// (past the header's length, how far and how fast only: the length is not known until the
// sound ends); elsewhere only the result line at the end, when a file was written.  A write
// that fails ends the program (status 1) with what was written left playable; an ending
// signal ends it through its exit sequence with a finished file.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/audio/sound_files.h"
#include "host/audio/sound_reader.h"
#include "host/core/core.h"
#include "host/core/printable.h"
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
constexpr int64_t kSoundPiece = 4096;

struct RenderFace {
    const char* name = "";
    VideoOptions options;
    VideoFile video;
    std::string failure;  // why writing failed, said once
    SoundReader sound;
    int rate = 0;  // the sound's frames a second
    std::vector<float> piece;
    int64_t sound_given = 0;     // frames of the file given to the video
    bool sound_ended = false;    // the file has no more: sound_given is its length
    bool sound_faulted = false;  // what did not decode was said
    double seconds = 0;          // the file's length as its header gives it (a promise);
                                 // 0: unknown
    bool started = false;        // the card records: time 0 is known
    int64_t start_ns = 0;        // machine time of the video's time 0
    int64_t lead_ns = 0;         // how much later than its time a picture is taken
    int64_t frame = 0;           // the next picture's number
    size_t next_key = 0;
    bool end_asked = false;
    bool sound_end_reached = false;  // the render ended where the sound ends
    VideoFrame picture;              // the frame as the last picture left it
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

// When picture k is taken, on the machine's clock.
int64_t picture_ns(const RenderFace& f, int64_t k) {
    return f.start_ns + f.lead_ns + k * kSecond / f.options.fps;
}

// When key i of --keys is pressed, on the machine's clock.
int64_t key_ns(const RenderFace& f, size_t i) {
    return f.start_ns + f.lead_ns + f.options.keys[i].time_ns;
}

// A line of its own on standard error, below the progress line when it shows.  It names
// files, whose names anyone may choose: their control characters are replaced.
void say(RenderFace& f, const std::string& line) {
    if (f.progress_shown)
        std::fputs("\n", stderr);
    f.progress_shown = false;
    std::fprintf(stderr, "%s: %s\n", f.name, printable_text(line).c_str());
}

// The keys from the first one at or past end_s of the file said: they are never pressed.
void tell_keys_past(RenderFace& f, double end_s) {
    const std::vector<TimedKey>& keys = f.options.keys;
    size_t first = keys.size();
    while (first > f.next_key && double(keys[first - 1].time_ns) >= end_s * double(kSecond))
        --first;
    for (size_t i = first; i < keys.size(); ++i) {
        say(f, "option '--keys': item " + std::to_string(i + 1) + " at " +
                   clock_text(double(keys[i].time_ns) / kSecond, 1) + " is past the end of " +
                   f.sound.path + " (" + clock_text(end_s, 1) + "): it is not pressed");
    }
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
    std::string error;
    if (!sound_reader_open(f.sound, f.name, path, &error)) {
        std::fprintf(stderr, "%s: %s\n", f.name,
                     printable_text("cannot render " + path + ": " + error).c_str());
        return answer;
    }
    // The line input reads the same file: its end and faults are this face's to say.
    player_set_quiet(true);
    f.rate = f.sound.info.rate;
    f.seconds = f.sound.info.frames > 0 ? double(f.sound.info.frames) / f.rate : 0;
    f.piece.assign(size_t(kSoundPiece) * size_t(f.sound.info.channels), 0.0f);
    video_frame_init(f.picture, 1);
    VideoSettings settings = video_settings(f.options, f.rate, f.sound.info.channels);
    settings.beside = true;  // the encoding beside the analyzer's frames, nothing lost
    if (!video_open(f.video, settings, &error)) {
        std::fprintf(stderr, "%s: %s\n", f.name, printable_text(error).c_str());
        sound_reader_close(f.sound);
        return answer;
    }
    // Every key waits for its time: where the file's sound ends is known only when it ends.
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
    say(f, f.failure);
    pc::request_break(1);
}

// What the reader met that did not decode, said where it was met.
void tell_faults(RenderFace& f) {
    SoundFault fault;
    while (sound_reader_fault(f.sound, &fault)) {
        f.sound_faulted = true;
        say(f, sound_fault_text(f.sound, fault) +
                   (sound_fault_ends(fault) ? "; the video ends there" : ""));
    }
}

// The file's sound up to frame `until` of it (or its end).
void give_sound(RenderFace& f, int64_t until) {
    while (f.failure.empty() && !f.sound_ended && f.sound_given < until) {
        const size_t want = size_t(std::min<int64_t>(kSoundPiece, until - f.sound_given));
        const size_t got = sound_reader_read(f.sound, f.piece.data(), want);
        tell_faults(f);
        if (got == 0) {
            f.sound_ended = true;
            return;
        }
        if (!video_add_sound(f.video, f.piece.data(), got))
            fail(f);
        f.sound_given += int64_t(got);
    }
}

// The sound's frame at the time of picture k.
int64_t sound_frame_of(const RenderFace& f, int64_t k) {
    return k * int64_t(f.rate) / f.options.fps;
}

void show_progress(RenderFace& f, bool force) {
    if (!f.on_terminal)
        return;
    const int64_t now = wall_ns();
    if (!force && now < f.next_progress_ns)
        return;
    f.next_progress_ns = now + kProgressIntervalNs;
    const std::string line =
        progress_line(double(f.frame) / f.options.fps, f.seconds > 0 ? f.seconds : -1,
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
        // The sound of this picture's time first: whether the file reaches it.
        give_sound(f, sound_frame_of(f, f.frame + 1));
        if (f.sound_ended && f.sound_given <= sound_frame_of(f, f.frame)) {
            // The sound's end: the program ends through its exit sequence.
            f.end_asked = true;
            f.sound_end_reached = true;
            pc::request_break(0);
            return;
        }
        if (!f.failure.empty())
            return;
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
    f.lead_ns = render_lead_ns(f.options.fps, rate);
}

void take_input() {
    RenderFace& f = g_face;
    if (!f.started)
        return;
    const std::vector<TimedKey>& keys = f.options.keys;
    while (f.next_key < keys.size() && key_ns(f, f.next_key) <= pc::now_ns()) {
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
            target = std::min(target, key_ns(f, f.next_key));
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
        give_sound(f, sound_frame_of(f, f.frame));
    if (f.progress_shown) {
        // At the sound's end its length is known, whatever the header gave.
        if (f.sound_end_reached)
            f.seconds = double(f.frame) / f.options.fps;
        show_progress(f, true);
        std::fputs("\n", stderr);
        f.progress_shown = false;
    }
    if (f.sound_end_reached)
        tell_keys_past(f, double(f.sound_given) / f.rate);
    VideoSummary summary;
    std::string error;
    bool ok = video_close(f.video, &summary, &error);
    if (ok && !summary.removed)
        std::fprintf(stderr, "%s: %s\n", f.name,
                     printable_text(result_line(f.options.path, summary)).c_str());
    else if (!ok && f.failure.empty())
        std::fprintf(stderr, "%s: %s\n", f.name, printable_text(error).c_str());
    sound_reader_close(f.sound);
    return ok && f.failure.empty() && !f.sound_faulted;
}

}  // namespace

extern const FaceDriver kRenderFace;
// clang-format off
const FaceDriver kRenderFace{.name = "render", .asked = asked, .open = open,
                             .take_input = take_input, .present = present,
                             .frame_period_ns = frame_period_ns, .wait = wait, .close = close};
// clang-format on
