#include "host/core/live_video.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "host/audio/sound_files.h"
#include "host/core/core.h"
#include "host/core/video_frame.h"
#include "host/media/render_progress.h"
#include "host/media/video_file.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/sound_card.h"

namespace {

constexpr int64_t kSecond = 1000000000;
// A stall longer than this (the process stopped, the machine suspended) starts the timeline
// afresh instead of filling the gap with repeated pictures.
constexpr int64_t kLongestGapNs = 2 * kSecond;
// Sound taken from the card at a time.
constexpr size_t kSoundPiece = 8192;

struct LiveVideo {
    const char* name = "";
    VideoOptions options;
    bool wanted = false;  // --video OUT without --play
    bool open = false;    // the file is written (the card records)
    bool failed = false;
    VideoFile video;
    VideoFrame picture;
    int rate = 0;          // the sound track's rate: the card's when the file opened
    int64_t start_ns = 0;  // the first picture's time, on the face's clock
    int64_t frame = 0;     // the next picture's number
    float sound[kSoundPiece];
};

LiveVideo g_live;

// Writing failed: said once, and the analyzer ends (status 1) with what was written.
void fail(LiveVideo& v) {
    if (v.failed)
        return;
    v.failed = true;
    std::fprintf(stderr, "%s: %s\n", v.name, video_error(v.video).c_str());
    pc::request_break(1);
}

void listen(const uint8_t* samples, size_t count) {
    LiveVideo& v = g_live;
    if (!v.open || v.failed)
        return;
    while (count > 0) {
        const size_t n = std::min(count, kSoundPiece);
        for (size_t i = 0; i < n; ++i)
            v.sound[i] = (float(samples[i]) - 128.0f) / 128.0f;
        if (!video_add_sound(v.video, v.sound, n)) {
            fail(v);
            return;
        }
        samples += n;
        count -= n;
    }
}

int64_t picture_ns(const LiveVideo& v, int64_t k) {
    return v.start_ns + k * kSecond / v.options.fps;
}

// The file is made when the card records, at its rate; its time 0 is now.
void begin(LiveVideo& v, int64_t now_ns) {
    v.rate = pc::sb_recording_rate();
    video_frame_init(v.picture, 1);
    VideoSettings s = video_settings(v.options, v.rate, 1);
    s.live = true;
    std::string error;
    if (!video_open(v.video, s, &error)) {
        std::fprintf(stderr, "%s: %s; no video is recorded\n", v.name, error.c_str());
        v.wanted = false;
        return;
    }
    v.open = true;
    v.start_ns = now_ns;
    v.frame = 0;
    // What the card recorded before the video began is not its sound.
    recorder_listen(nullptr);
    recorder_drain();
    recorder_listen(listen);
}

}  // namespace

bool live_video_open(const char* program_name, const VideoOptions& options) {
    LiveVideo& v = g_live;
    v.name = program_name;
    v.options = options;
    // The card's highest rate: the file takes the card's own when it records.
    VideoSettings s = video_settings(options, 45454, 1);
    s.live = true;
    std::string error;
    if (!video_check(s, &error)) {
        std::fprintf(stderr, "%s: %s\n", program_name, error.c_str());
        return false;
    }
    v.wanted = true;
    return true;
}

bool live_video_active() {
    return g_live.wanted;
}

void live_video_follow(int64_t now_ns) {
    LiveVideo& v = g_live;
    if (!v.wanted || v.failed)
        return;
    if (!v.open) {
        if (pc::sb_recording_rate() <= 0)
            return;
        begin(v, now_ns);
        if (!v.open)
            return;
    }
    recorder_drain();
    if (now_ns - picture_ns(v, v.frame) > kLongestGapNs) {
        // A long stall: the pictures go on from now, as the card's sound does.
        v.start_ns = now_ns - v.frame * kSecond / v.options.fps;
    }
    while (!v.failed && picture_ns(v, v.frame) <= now_ns) {
        const bool blink = blink_phase_on(picture_ns(v, v.frame));
        const bool written =
            video_frame_update(v.picture, blink)
                ? video_add_picture(v.video, v.picture.pixels.data(), size_t(v.picture.width))
                : video_repeat_picture(v.video);
        if (!written)
            fail(v);
        ++v.frame;
    }
}

int64_t live_video_next_ns() {
    const LiveVideo& v = g_live;
    if (!v.open || v.failed)
        return pc::kNoDeadline;
    return picture_ns(v, v.frame);
}

bool live_video_close() {
    LiveVideo& v = g_live;
    if (!v.open) {
        v.wanted = false;
        return true;
    }
    recorder_drain();
    recorder_listen(nullptr);
    VideoSummary summary;
    std::string error;
    const bool ok = video_close(v.video, &summary, &error);
    if (ok)
        std::fprintf(stderr, "%s: %s\n", v.name, result_line(v.options.path, summary).c_str());
    else if (!v.failed)
        std::fprintf(stderr, "%s: %s\n", v.name, error.c_str());
    v.open = false;
    v.wanted = false;
    return ok && !v.failed;
}
