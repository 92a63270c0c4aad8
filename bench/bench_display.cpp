// One frame of drawing (512 bars of varied heights and one trace pass) and one RGB render of
// the whole analyzer screen.  OSTREVAN_BENCH_QUICK=1 runs a few iterations only.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "analyzer/analyzer_state.h"
#include "analyzer/display/bars.h"
#include "analyzer/display/layout.h"
#include "analyzer/display/readouts.h"
#include "analyzer/display/trace.h"
#include "analyzer/display/video.h"
#include "bench/analyzer_screen.h"
#include "host/scripted/scripted_host.h"
#include "pc/vga.h"
#include "tests/support/analyzer_defaults.h"

namespace {

void frame_of_drawing(benchmark::State& state) {
    AnalyzerState& s = analyzer_screen();
    int frame = 0;
    for (auto _ : state) {
        // Neighbouring bars differ by 37 and each bar moves by 11 a frame, wrapped into 0 to 239:
        // bar 10 goes from 370 % 240 = 130 to 141, so the heights change with every frame.
        for (int p = 0; p < 512; ++p)
            draw_bar(bar_view_of(s), int16_t(p), int32_t((p * 37 + frame * 11) % 240));
        // Fills indices 0 to 513, as many as draw_trace() copies into the previous trace; the rows
        // stay between 20 and 140.
        for (int i = 0; i < 514; ++i)
            s.trace.current[i] = int16_t(80 + 60 * std::sin((i + frame) * 0.19));
        draw_trace(s.frame_base, s.trace);
        ++frame;
    }
}

void static_screen(benchmark::State& state) {
    AnalyzerState& s = analyzer_screen();
    for (auto _ : state) {
        set_video_mode(s, 0x12);
        select_graphics_font();
        draw_static_screen(s);
    }
}

void rgb_render(benchmark::State& state) {
    // Called for the screen it leaves on the emulated machine, which vga_render() reads; the state
    // itself is not needed.
    analyzer_screen();
    // Room for the largest picture, since the size is known only once vga_render() has filled in w
    // and h.
    std::vector<uint32_t> pixels(size_t(pc::kVgaMaxWidth) * pc::kVgaMaxHeight);
    int w = 0, h = 0;
    for (auto _ : state) {
        pc::vga_render(pixels.data(), &w, &h, true);
        benchmark::DoNotOptimize(pixels.data());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = std::getenv("OSTREVAN_BENCH_QUICK") != nullptr;
    auto* a = benchmark::RegisterBenchmark("frame_512_bars_and_trace", frame_of_drawing);
    auto* b = benchmark::RegisterBenchmark("static_screen", static_screen);
    auto* c = benchmark::RegisterBenchmark("rgb_render", rgb_render);
    // A quick run does exactly five iterations of each benchmark instead of letting the library
    // choose the count.
    for (auto* bench : {a, b, c}) {
        bench->Unit(benchmark::kMicrosecond);
        if (quick)
            bench->Iterations(5);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
