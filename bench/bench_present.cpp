// The picture into a window's surface as the window face draws it without a GPU: the
// analyzer screen rendered and scaled into a 32-bit surface at 1x and 2x, the whole picture
// (after a resize or a mode set) against the lines one frame of bars and trace changed.
// OSTREVAN_BENCH_QUICK=1 runs a few iterations only.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "analyzer/analyzer_state.h"
#include "analyzer/display/bars.h"
#include "analyzer/display/layout.h"
#include "analyzer/display/readouts.h"
#include "analyzer/display/trace.h"
#include "analyzer/display/video.h"
#include "bench/analyzer_screen.h"
#include "host/scripted/scripted_host.h"
#include "host/window/sdl_window.h"
#include "pc/vga.h"
#include "tests/support/analyzer_defaults.h"

namespace {

std::unique_ptr<SdlWindow> g_window = std::make_unique<SdlWindow>();

// One frame of the analyzer's drawing: 512 bars that move and one trace pass.
void draw_frame(AnalyzerState& s, int frame) {
    for (int p = 0; p < 512; ++p)
        draw_bar(bar_view_of(s), int16_t(p),
                 int32_t(120 + 100 * std::sin(p * 0.05 + frame * 0.3) * std::cos(frame * 0.1)));
    for (int i = 0; i < 514; ++i)
        s.trace.current[i] = int16_t(80 + 60 * std::sin((i + frame) * 0.19));
    draw_trace(s.frame_base, s.trace);
}

SDL_Surface* surface_at(int scale) {
    return SDL_CreateRGBSurfaceWithFormat(0, kFrameWidth * scale, kFrameHeight * scale, 32,
                                          SDL_PIXELFORMAT_RGB888);
}

void whole_picture(benchmark::State& state) {
    const int scale = int(state.range(0));
    analyzer_screen();
    SDL_Surface* surface = surface_at(scale);
    for (auto _ : state) {
        window_mark_dirty(*g_window);
        benchmark::DoNotOptimize(window_draw_changes(*g_window, surface, true));
    }
    SDL_FreeSurface(surface);
}

// The drawing of the frame is timed apart and left out: only the present counts.
void changed_lines(benchmark::State& state) {
    const int scale = int(state.range(0));
    AnalyzerState& s = analyzer_screen();
    SDL_Surface* surface = surface_at(scale);
    window_mark_dirty(*g_window);
    window_draw_changes(*g_window, surface, true);
    int frame = 0;
    int64_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        draw_frame(s, frame++);
        state.ResumeTiming();
        const int rects = window_draw_changes(*g_window, surface, true);
        for (int i = 0; i < rects; ++i)
            rows += g_window->rects[i].h;
    }
    state.counters["rows_per_present"] =
        benchmark::Counter(double(rows) / double(state.iterations() > 0 ? state.iterations() : 1));
    SDL_FreeSurface(surface);
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = std::getenv("OSTREVAN_BENCH_QUICK") != nullptr;
    auto* a = benchmark::RegisterBenchmark("present_whole_picture", whole_picture);
    auto* b = benchmark::RegisterBenchmark("present_changed_lines", changed_lines);
    for (auto* bench : {a, b}) {
        bench->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
        if (quick)
            bench->Iterations(5);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
