// The analyzer's picture in a terminal: the whole analyzer on the scripted host (virtual
// clock) with a tone at the line input, its screen turned into terminal cells 30 times a
// second of virtual time at 160 x 60 cells in block symbols, as the terminal face does.
// Bytes sent per second and the CPU the pictures take (the screen's rendering included), as
// a share of one core; goals: under 200 KB/s and under 5 % of a core, in truecolour and in
// 256 colours, for a tone on a bin's centre and for a 1 kHz tone with a little noise, as a
// microphone would give it.
//   build/bin/bench_terminal            (OSTREVAN_BENCH_QUICK=1 for a short run)
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analyzer/control/startup.h"
#include "common/config_record.h"
#include "host/scripted/scripted_host.h"
#include "host/terminal/terminal_picture.h"
#include "pc/sound_card.h"
#include "pc/vga.h"

namespace {

constexpr int kRate = 45454;  // time constant 234
constexpr int64_t kPictureNs = 33333333;
constexpr int kColumns = 160, kRows = 60;
constexpr double kGoalBytesPerSecond = 200 * 1024;
constexpr double kGoalCoreShare = 0.05;

int64_t cpu_ns() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

TtyPicture g_picture;

struct Figures {
    int pictures = 0;
    double seconds = 0;
    size_t bytes = 0;
    int64_t cpu = 0;
    int64_t cells = 0;  // cells converted again
    int status = 0;
};

Figures measure(ColourDepth depth, int pictures_wanted, const std::vector<uint8_t>& samples) {
    tty_picture_init(g_picture, depth);
    tty_picture_resize(g_picture, kColumns, kRows, 1, 2);
    static std::vector<uint32_t> pixels(size_t(pc::kVgaMaxWidth) * pc::kVgaMaxHeight);
    std::string out;
    out.reserve(4 << 20);
    Figures f;
    bool started = false, ending = false;
    int64_t next_picture = 0;
    ScriptedHost host;
    host.poll_advance_ns = 200000;  // 0.2 ms of virtual time per frame
    host.on_keyboard_test = [&] {
        if (!started) {
            started = true;
            pc::sb_set_test_samples(pc::kCardLine, samples.data(), samples.size(), false);
            next_picture = pc::now_ns() + 500000000;  // the bars risen
            return;
        }
        if (ending || pc::now_ns() < next_picture)
            return;
        next_picture += kPictureNs;
        int64_t c0 = cpu_ns();
        int w = 0, h = 0;
        pc::vga_render(pixels.data(), &w, &h, true);
        int border = (w - 640) / 2;
        out.clear();
        tty_picture_image(g_picture, pixels.data() + border * w + border, w - 2 * border,
                          h - 2 * border, w, out);
        int64_t spent = cpu_ns() - c0;
        if (f.pictures > 0) {  // the first picture draws every cell
            f.cpu += spent;
            f.bytes += out.size();
            f.cells += g_picture.converted_cells;
        }
        if (++f.pictures > pictures_wanted) {
            f.seconds = double(f.pictures - 1) * double(kPictureNs) / 1e9;
            ending = true;
            pc::push_key(0x011B);
        }
    };
    f.status = scripted_run(host, vantori_main);
    tty_picture_free(g_picture);
    return f;
}

}  // namespace

int main() {
    const bool quick = std::getenv("OSTREVAN_BENCH_QUICK") != nullptr;
    const int pictures = quick ? 60 : 600;

    char pattern[] = "/tmp/ostrevan-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0)
        return 1;
    ConfigRecord r{kConfigTag, 0, 1, 0x220, 234, 0, 5};
    r.checksum = config_checksum(r);
    uint8_t bytes[kConfigFileBytes];
    encode_config_file(r, bytes);
    std::ofstream("CONFIG.OSC", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes), kConfigFileBytes);

    struct Tone {
        const char* name;
        double cycles_per_sample;
        int noise;  // peak of the noise added, in steps of the 8-bit sample
    };
    const Tone tones[] = {{"bin 100", 100.0 / 1024.0, 0}, {"1 kHz+noise", 1000.0 / kRate, 3}};
    std::printf("bench_terminal: %d x %d cells, block symbols, %d pictures a second\n", kColumns,
                kRows, int(1e9 / kPictureNs + 0.5));
    bool all_met = true;
    std::vector<uint8_t> samples(size_t(kRate) * 60);
    for (const Tone& tone : tones) {
        uint32_t random = 12345;
        for (size_t i = 0; i < samples.size(); ++i) {
            random = random * 1103515245u + 12345u;
            int noise = tone.noise == 0
                            ? 0
                            : int((random >> 16) % uint32_t(2 * tone.noise + 1)) - tone.noise;
            double v = 100.0 * std::sin(2 * M_PI * tone.cycles_per_sample * double(i));
            samples[i] = uint8_t(128 + std::lround(v) + noise);
        }
        for (ColourDepth depth : {ColourDepth::truecolour, ColourDepth::indexed256}) {
            Figures f = measure(depth, pictures, samples);
            if (f.pictures <= 1 || f.seconds <= 0) {
                std::printf("  not available (the analyzer ended with status %d)\n", f.status);
                return 0;
            }
            double per_second = double(f.bytes) / f.seconds;
            double share = double(f.cpu) / 1e9 / f.seconds;
            bool met = per_second < kGoalBytesPerSecond && share < kGoalCoreShare;
            all_met = all_met && met;
            std::printf(
                "  %-12s %-11s %8.1f KB/s  %5.2f %% of a core  %6.1f us and %5.0f cells "
                "a picture  %s\n",
                tone.name, depth == ColourDepth::truecolour ? "truecolour" : "256 colours",
                per_second / 1024.0, 100.0 * share, double(f.cpu) / 1000.0 / double(f.pictures - 1),
                double(f.cells) / double(f.pictures - 1), met ? "goal met" : "GOAL MISSED");
        }
    }
    std::filesystem::remove_all(pattern);
    return all_met ? 0 : 1;
}
