// The video writer alone (host/media/video_file), on the analyzer's own pictures: the
// static screen with 512 bars and the trace drawn anew every frame, rendered as a display
// shows it (672 x 512 with the border) and doubled for scale 2.  Prints, side by side:
//   - the conversion of a picture to YUV 4:2:0, ms per picture: this writer's formula
//     against libswscale's general scaler (same sizes, bilinear, BT.709 limited range);
//   - pictures per second of wall time and CPU milliseconds per picture (all threads) of
//     H.264 into .mp4 at both sizes with the writer's settings, with and without sound,
//     and of VP9 (.webm) at 672 x 512 and FFV1 (lossless .mkv) at both;
//   - the live mode's cost per picture at a display's pace: the caller's (the copy into the
//     queue) and the whole process's, for changing pictures and for a still one.
// The pictures change everywhere the analyzer draws, every frame: the dearest case.
//   build/bin/bench_video            (OSTREVAN_BENCH_QUICK=1 for a short run)
#include <time.h>
#include <unistd.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "analyzer/analyzer_state.h"
#include "analyzer/display/bars.h"
#include "analyzer/display/layout.h"
#include "analyzer/display/readouts.h"
#include "analyzer/display/trace.h"
#include "analyzer/display/video.h"
#include "bench/analyzer_screen.h"
#include "host/media/picture_yuv.h"
#include "host/media/video_file.h"
#include "host/scripted/scripted_host.h"
#include "pc/vga.h"
#include "tests/support/analyzer_defaults.h"

namespace {

int64_t now_ns(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Pictures {
    int width = 0, height = 0;
    std::vector<std::vector<uint32_t>> frames;  // a cycle of pictures, played in turn
};

// cycle pictures of the analyzer at scale (1 or 2).
Pictures analyzer_pictures(int scale, int cycle) {
    AnalyzerState& s = analyzer_screen();
    std::vector<uint32_t> one(size_t(pc::kVgaMaxWidth) * pc::kVgaMaxHeight);
    Pictures p;
    for (int frame = 0; frame < cycle; ++frame) {
        for (int b = 0; b < 512; ++b) {
            const double h = 120 + 90 * std::sin(b * 0.05 + frame * 0.21) * std::cos(b * 0.013);
            draw_bar(bar_view_of(s), int16_t(b), int32_t(h < 0 ? 0 : h));
        }
        for (int i = 0; i < 514; ++i)
            s.trace.current[i] = int16_t(80 + 60 * std::sin((i + frame * 7) * 0.19));
        draw_trace(s.frame_base, s.trace);
        int w = 0, h = 0;
        pc::vga_render(one.data(), &w, &h, true);
        p.width = w * scale;
        p.height = h * scale;
        std::vector<uint32_t> big(size_t(p.width) * size_t(p.height));
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                big[size_t(y) * size_t(p.width) + size_t(x)] =
                    one[size_t(y / scale) * size_t(w) + size_t(x / scale)];
        p.frames.push_back(std::move(big));
    }
    return p;
}

void compare_conversion(const Pictures& p, int rounds) {
    const int w = p.width, h = p.height;
    std::vector<uint8_t> y(size_t(w) * size_t(h)), u(y.size() / 4), v(y.size() / 4);
    int64_t t0 = now_ns(CLOCK_MONOTONIC);
    for (int r = 0; r < rounds; ++r) {
        const std::vector<uint32_t>& src = p.frames[size_t(r) % p.frames.size()];
        for (int row = 0; row < h; row += 2)
            yuv420_row_pair(
                src.data() + size_t(row) * size_t(w), src.data() + size_t(row + 1) * size_t(w), w,
                y.data() + size_t(row) * size_t(w), y.data() + size_t(row + 1) * size_t(w),
                u.data() + size_t(row / 2) * size_t(w / 2),
                v.data() + size_t(row / 2) * size_t(w / 2));
    }
    const double ours = double(now_ns(CLOCK_MONOTONIC) - t0) / rounds / 1e6;

    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_BGR0, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                     nullptr, nullptr, nullptr);
    const int* table = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(sws, table, 1, table, 0, 0, 1 << 16, 1 << 16);
    uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    const int strides[3] = {w, w / 2, w / 2};
    const int in_stride = w * 4;
    t0 = now_ns(CLOCK_MONOTONIC);
    for (int r = 0; r < rounds; ++r) {
        const uint8_t* in =
            reinterpret_cast<const uint8_t*>(p.frames[size_t(r) % p.frames.size()].data());
        sws_scale(sws, &in, &in_stride, 0, h, planes, strides);
    }
    const double theirs = double(now_ns(CLOCK_MONOTONIC) - t0) / rounds / 1e6;
    sws_freeContext(sws);
    std::printf("  %4d x %-4d  formula %.3f ms   libswscale %.3f ms   (%.1fx)\n", w, h, ours,
                theirs, theirs / ours);
}

struct Run {
    double wall_s = 0, cpu_s = 0;
    int frames = 0;
    int64_t bytes = 0;
    double peak_mb = 0;  // resident memory above what there was before
};

// The process's resident memory now and at its peak, in kB; writing 5 to clear_refs starts
// a new peak from now.
long status_kb(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return 0;
    char line[256];
    long kb = 0;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, field, n) == 0)
            kb = std::atol(line + n);
    }
    std::fclose(f);
    return kb;
}

void reset_peak() {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f != nullptr) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

Run encode(const Pictures& p, const std::string& path, bool lossless, bool sound, bool live,
           int frames) {
    VideoSettings s;
    s.path = path;
    s.width = p.width;
    s.height = p.height;
    s.fps = 60;
    s.lossless = lossless;
    s.live = live;
    if (sound) {
        s.sound_rate = 44100;
        s.sound_channels = 2;
    }
    std::vector<float> pcm(size_t(44100 / 60 + 1) * 2);
    VideoFile v;
    std::string error;
    Run run;
    reset_peak();
    const long rss0 = status_kb("VmRSS:");
    const int64_t w0 = now_ns(CLOCK_MONOTONIC), c0 = now_ns(CLOCK_PROCESS_CPUTIME_ID);
    if (!video_open(v, s, &error)) {
        std::printf("  %s: %s\n", path.c_str(), error.c_str());
        return run;
    }
    int64_t sound_at = 0;
    for (int f = 0; f < frames; ++f) {
        video_add_picture(v, p.frames[size_t(f) % p.frames.size()].data(), size_t(p.width));
        if (sound) {
            const int64_t until = int64_t(f + 1) * 44100 / 60;
            for (int64_t i = sound_at; i < until; ++i)
                pcm[size_t(i - sound_at) * 2] = pcm[size_t(i - sound_at) * 2 + 1] =
                    float(0.3 * std::sin(double(i) * 0.0627));
            video_add_sound(v, pcm.data(), size_t(until - sound_at));
            sound_at = until;
        }
    }
    VideoSummary summary;
    if (!video_close(v, &summary, &error))
        std::printf("  %s: %s\n", path.c_str(), error.c_str());
    run.wall_s = double(now_ns(CLOCK_MONOTONIC) - w0) / 1e9;
    run.cpu_s = double(now_ns(CLOCK_PROCESS_CPUTIME_ID) - c0) / 1e9;
    run.frames = frames;
    run.bytes = summary.bytes;
    run.peak_mb = double(status_kb("VmHWM:") - rss0) / 1024;
    std::filesystem::remove(path);
    return run;
}

void print_run(const char* what, const Pictures& p, const Run& r) {
    if (r.frames == 0)
        return;
    std::printf(
        "  %-17s %4d x %-4d %5.0f pictures/s %6.2f ms CPU/picture %5.1fx real time "
        "%6.0f kbit/s %4.0f MB\n",
        what, p.width, p.height, r.frames / r.wall_s, r.cpu_s * 1000 / r.frames,
        r.frames / r.wall_s / 60, double(r.bytes) * 8 / (r.frames / 60.0) / 1000, r.peak_mb);
}

// The caller's own time per picture in live mode (the copy into the queue) and the whole
// process's; still: the first picture, then repeats of it (a picture that does not change).
void live_caller_cost(const Pictures& p, int frames, bool still) {
    VideoSettings s;
    s.path = "live.mp4";
    s.width = p.width;
    s.height = p.height;
    s.fps = 60;
    s.live = true;
    VideoFile v;
    std::string error;
    if (!video_open(v, s, &error)) {
        std::printf("  live: %s\n", error.c_str());
        return;
    }
    int64_t caller_ns = 0;
    const int64_t c0 = now_ns(CLOCK_PROCESS_CPUTIME_ID);
    for (int f = 0; f < frames; ++f) {
        const int64_t t0 = now_ns(CLOCK_THREAD_CPUTIME_ID);
        if (still && f > 0)
            video_repeat_picture(v);
        else
            video_add_picture(v, p.frames[size_t(f) % p.frames.size()].data(), size_t(p.width));
        caller_ns += now_ns(CLOCK_THREAD_CPUTIME_ID) - t0;
        usleep(16667);  // a display's refresh
    }
    VideoSummary summary;
    video_close(v, &summary, &error);
    const double all_ms = double(now_ns(CLOCK_PROCESS_CPUTIME_ID) - c0) / frames / 1e6;
    std::filesystem::remove("live.mp4");
    std::printf(
        "  live at 60 fps, %4d x %-4d%s: the caller %.3f ms CPU/picture, with the "
        "encoder %.2f ms (%.0f%% of a core); %lld of %d frames repeated while the "
        "encoder was behind\n",
        p.width, p.height, still ? ", still" : "", double(caller_ns) / frames / 1e6, all_ms,
        all_ms * 6, static_cast<long long>(summary.repeated_behind), frames);
}

}  // namespace

int main() {
    const bool quick = std::getenv("OSTREVAN_BENCH_QUICK") != nullptr;
    const int frames = quick ? 60 : 1800;  // 1 s or 30 s of video at 60 fps
    char folder[] = "/tmp/ostrevan-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr || chdir(folder) != 0)
        return 1;
    const Pictures one = analyzer_pictures(1, 30), two = analyzer_pictures(2, 30);

    std::printf("Conversion to YUV 4:2:0, per picture:\n");
    compare_conversion(one, quick ? 20 : 500);
    compare_conversion(two, quick ? 20 : 200);

    std::printf(
        "Encoding %d frames of the analyzer at 60 fps (x264 %s CRF %d, VP9 realtime, "
        "FFV1); memory: the peak resident growth while encoding\n",
        frames, kVideoH264Preset, kVideoH264Crf);
    print_run("H.264 .mp4", one, encode(one, "a.mp4", false, false, false, frames));
    print_run("H.264 .mp4", two, encode(two, "b.mp4", false, false, false, frames));
    print_run("H.264 + AAC .mp4", one, encode(one, "c.mp4", false, true, false, frames));
    print_run("H.264 + AAC .mp4", two, encode(two, "d.mp4", false, true, false, frames));
    print_run("VP9 + Opus .webm", one, encode(one, "e.webm", false, true, false, frames));
    print_run("FFV1 + FLAC .mkv", one, encode(one, "f.mkv", true, true, false, frames));
    print_run("FFV1 + FLAC .mkv", two, encode(two, "g.mkv", true, true, false, frames));

    for (bool still : {false, true}) {
        live_caller_cost(one, quick ? 30 : 300, still);
        live_caller_cost(two, quick ? 30 : 300, still);
    }
    rmdir(folder);
    return 0;
}
