// The whole analyzer on the scripted host (virtual clock) for a fixed number of frames:
// frames per second of CPU, CPU time per frame split into analysis (trace capture and
// transform), drawing (bar heights, bars, trace) and rendering (the picture a host
// presents, once per 60 Hz refresh), the frames computed per picture presented, and the
// delay from a tone's onset at the card's line input to the first presented picture in
// which its bar has risen.
//   build/bin/bench_live            (OSTREVAN_BENCH_QUICK=1 for a short run)
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "analyzer/analysis/fft.h"
#include "analyzer/analysis/trace_capture.h"
#include "analyzer/control/startup.h"
#include "common/config_record.h"
#include "host/scripted/scripted_host.h"
#include "pc/sound_card.h"
#include "pc/vga.h"

namespace {

constexpr int kRate = 45454;  // time constant 234
constexpr int kToneBin = 100;
constexpr int64_t kRefreshNs = 16666667;
constexpr int kBorder = 16;

int64_t cpu_ns() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Height in pixels of the bar in spectrum column x of a rendered picture (bars are the
// yellow of colour 1, with much red; grid and background are green).
int bar_height(const uint32_t* pixels, int width, int x) {
    int h = 0;
    for (int y = 479; y >= 256; --y) {
        if (((pixels[size_t(y + kBorder) * size_t(width) + size_t(x + kBorder)] >> 16) & 0xFF) >
            128)
            h = 480 - y;
    }
    return h;
}

}  // namespace

int main() {
    const bool quick = std::getenv("OSTREVAN_BENCH_QUICK") != nullptr;
    const int frames_wanted = quick ? 1000 : 10000;

    char pattern[] = "/tmp/ostrevan-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0)
        return 1;
    ConfigRecord r{kConfigTag, 0, 1, 0x220, 234, 0, 5};
    r.checksum = config_checksum(r);
    uint8_t bytes[kConfigFileBytes];
    encode_config_file(r, bytes);
    std::ofstream("CONFIG.OSC", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes), kConfigFileBytes);

    // Line input: 50 ms of silence, then the tone of bin 100 for good.
    const size_t onset = size_t(kRate / 20);
    std::vector<uint8_t> samples(onset + size_t(kRate) * 20);
    for (size_t i = 0; i < samples.size(); ++i) {
        double v = i < onset ? 0.0 : 100.0 * std::sin(2 * M_PI * kToneBin * double(i) / 1024.0);
        samples[i] = uint8_t(128 + std::lround(v));
    }

    static std::vector<uint32_t> pixels(size_t(pc::kVgaMaxWidth) * pc::kVgaMaxHeight);
    int frames = 0, presents = 0;
    int frames_at_present = 0, most_frames_per_present = 0;
    int64_t frame_cpu = 0, analysis_cpu = 0, render_cpu = 0;
    int64_t last_test_cpu = 0, next_present = 0, onset_time = -1, risen_time = -1;
    uint64_t samples_at_start = 0;
    bool started = false, ending = false;

    ScriptedHost host;
    host.poll_advance_ns = 200000;  // 0.2 ms of virtual time per frame
    host.on_keyboard_test = [&] {
        int64_t now_cpu = cpu_ns();
        if (!started) {
            started = true;
            pc::sb_set_test_samples(pc::kCardLine, samples.data(), samples.size(), false);
            samples_at_start = pc::sb_samples_recorded();
            next_present = pc::now_ns();
            last_test_cpu = now_cpu;
            return;
        }
        ++frames;
        frame_cpu += now_cpu - last_test_cpu;
        // The analysis part of the frame just run, measured again on the same buffer.
        AnalyzerState& s = analyzer_state();
        int64_t a0 = cpu_ns();
        capture_trace(s.sample_buffer, s.fft_length, s.fft_length, -32, s.trace);
        fft_transform(s.sample_buffer, s.dc_mean, s.fft_length, s.fft_stage_count, s.angle_step,
                      s.fft);
        analysis_cpu += cpu_ns() - a0;

        if (onset_time < 0 && pc::sb_samples_recorded() - samples_at_start >= onset)
            onset_time = pc::now_ns();
        if (pc::now_ns() >= next_present) {
            next_present += kRefreshNs;
            int64_t r0 = cpu_ns();
            int w = 0, h = 0;
            pc::vga_render(pixels.data(), &w, &h, true);
            render_cpu += cpu_ns() - r0;
            ++presents;
            most_frames_per_present = std::max(most_frames_per_present, frames - frames_at_present);
            frames_at_present = frames;
            if (onset_time >= 0 && risen_time < 0 && h == 480 + 2 * kBorder &&
                bar_height(pixels.data(), w, kToneBin) > 40)
                risen_time = pc::now_ns();
        }
        if (frames >= frames_wanted && !ending) {
            ending = true;
            pc::push_key(0x011B);
        }
        last_test_cpu = cpu_ns();
    };
    int status = scripted_run(host, vantori_main);
    std::filesystem::remove_all(pattern);

    if (frames == 0) {
        std::printf(
            "bench_live: not available (the analyzer ended with status %d before its "
            "first frame)\n",
            status);
        return 0;
    }
    // The measuring calls themselves are not part of a frame.
    double per_frame = double(frame_cpu - analysis_cpu - render_cpu) / frames;
    double analysis = double(analysis_cpu) / frames;
    double rendering = double(render_cpu) / frames;
    double drawing = per_frame - analysis;
    std::printf("bench_live: %d frames at %d Hz, %d pictures presented, exit status %d\n", frames,
                kRate, presents, status);
    std::printf("  frames per second of CPU  %10.0f\n", 1e9 / (per_frame + rendering));
    std::printf("  CPU per frame             %10.1f us\n", (per_frame + rendering) / 1000.0);
    std::printf("    analysis (capture, FFT) %10.1f us\n", analysis / 1000.0);
    std::printf("    drawing (bars, trace)   %10.1f us\n", drawing / 1000.0);
    std::printf("    rendering (per frame)   %10.1f us  (%.1f us a picture)\n", rendering / 1000.0,
                double(render_cpu) / presents / 1000.0);
    std::printf("  frames per picture        %10.1f  (at most %d between two pictures)\n",
                double(frames) / presents, most_frames_per_present);
    if (risen_time >= 0)
        std::printf("  tone onset to risen bar   %10.1f ms (virtual clock)\n",
                    double(risen_time - onset_time) / 1e6);
    else
        std::printf("  tone onset to risen bar   not seen\n");
    return 0;
}
