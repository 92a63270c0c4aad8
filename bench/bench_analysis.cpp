// One analysis frame (trace capture, transform, bar heights in each bar mode, drawing
// included through the real draw_bar) beside FFTW's 1024-point transforms of the same
// block.  Prints the ratio of the transform, and of the frame, to FFTW at the end.
//
//   build/bin/bench_analysis                 full run
//   OSTREVAN_BENCH_QUICK=1 build/bin/bench_analysis --benchmark_min_time=0.05
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "analyzer/analysis/fft.h"
#include "analyzer/analysis/spectrum.h"
#include "analyzer/analysis/trace_capture.h"
#include "host/scripted/scripted_host.h"

namespace {

ScriptedHost g_host;
// Null until prepared_state() builds it; after that the benchmarks share it, including what
// earlier ones left in it.
std::unique_ptr<AnalyzerState> g_state;

// A machine with a noisy sine in the sample buffer and the transform constants as the main
// loop sets them.
AnalyzerState& prepared_state() {
    if (!g_state) {
        scripted_reset(g_host);
        g_state = std::make_unique<AnalyzerState>();
        AnalyzerState& s = *g_state;
        s.sample_buffer = pc::FarPtr{0x3000, 0};
        s.fft_length = kFftLength;
        s.angle_step = fft_angle_step_of(s.fft_length);
        s.fft_stage_count = fft_stage_count_of(s.fft_length);
        std::mt19937 rng(7);
        for (int n = 0; n < kFftLength; ++n) {
            // 37.3 cycles in the block put the tone between two bins. Sine and noise stay within
            // 128 - 90 - 10 = 28 and 128 + 90 + 10 = 228, so the cast to a byte never wraps.
            double v = 128 + 90 * std::sin(2 * M_PI * 37.3 * n / kFftLength) + int(rng() % 21) - 10;
            pc::pokeb(s.sample_buffer + uint16_t(n), uint8_t(v));
        }
        s.dc_mean = compute_dc_mean(s.sample_buffer, s.fft_length);
        s.scale_mode = kScaleShrinked;
    }
    return *g_state;
}

void sample_block(double* out) {
    AnalyzerState& s = prepared_state();
    // FFTW gets the same bytes less the same mean. Its transforms do not scale, so the division by
    // the length is done here: a byte of 228 with a mean of 128 becomes 100 / 1024, about 0.098.
    for (int n = 0; n < kFftLength; ++n)
        out[n] = double(pc::peekb(s.sample_buffer + uint16_t(n)) - s.dc_mean) / kFftLength;
}

void BM_Transform(benchmark::State& st) {
    AnalyzerState& s = prepared_state();
    for (auto _ : st) {
        fft_transform(s.sample_buffer, s.dc_mean, s.fft_length, s.fft_stage_count, s.angle_step,
                      s.fft);
        // Using one result keeps the compiler from dropping the transform as unused.
        benchmark::DoNotOptimize(s.fft.real[1]);
    }
}

void BM_Frame(benchmark::State& st) {
    AnalyzerState& s = prepared_state();
    s.bar_mode = int16_t(st.range(0));
    s.scroll_offset = 0;
    for (auto _ : st) {
        capture_trace(s.sample_buffer, s.fft_length, kFftLength, -32, s.trace);
        fft_transform(s.sample_buffer, s.dc_mean, s.fft_length, s.fft_stage_count, s.angle_step,
                      s.fft);
        // Works on the s.fft that the transform has just filled, so it has to come after it.
        update_spectrum(s.fft, s.fft_length, s.fft_stage_count, s.scale_mode, bar_view_of(s));
        benchmark::ClobberMemory();
    }
    st.SetLabel("bar mode " + std::to_string(st.range(0)));
}

void BM_FftwR2c(benchmark::State& st) {
    double* in = fftw_alloc_real(kFftLength);
    // A real input has a symmetric spectrum, so FFTW returns only bins 0 to N / 2: 513 values for
    // 1024 samples.
    fftw_complex* out = fftw_alloc_complex(kFftLength / 2 + 1);
    // FFTW_MEASURE tries out plans on these arrays and overwrites them, so the block is filled in
    // only afterwards.
    fftw_plan plan = fftw_plan_dft_r2c_1d(kFftLength, in, out, FFTW_MEASURE);
    sample_block(in);
    for (auto _ : st) {
        fftw_execute(plan);
        benchmark::DoNotOptimize(out[1][0]);
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
}

void BM_FftwC2c(benchmark::State& st) {
    fftw_complex* in = fftw_alloc_complex(kFftLength);
    fftw_complex* out = fftw_alloc_complex(kFftLength);
    fftw_plan plan = fftw_plan_dft_1d(kFftLength, in, out, FFTW_FORWARD, FFTW_MEASURE);
    // sample_block() writes consecutive doubles, while FFTW's complex input alternates real and
    // imaginary parts, hence the detour through a plain array.
    double block[kFftLength];
    sample_block(block);
    for (int n = 0; n < kFftLength; ++n) {
        in[n][0] = block[n];
        in[n][1] = 0.0;
    }
    for (auto _ : st) {
        fftw_execute(plan);
        benchmark::DoNotOptimize(out[1][0]);
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
}

// Keeps the mean time of every benchmark for the ratios printed at the end.
class RecordingReporter : public benchmark::ConsoleReporter {
  public:
    RecordingReporter() : ConsoleReporter(OO_Tabular) {}
    std::map<std::string, double> microseconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Aggregates and failed runs are left out, so a benchmark that failed has no entry and
            // main prints no ratio for it.
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            // The name without the run options that a quick run appends.
            std::string name = r.benchmark_name();
            // The name frame/2/min_time:... of a quick run becomes frame/2. Without that option
            // find() gives npos and the whole name stays.
            name = name.substr(0, name.find("/min_time"));
            // Time per iteration in the benchmark's own unit, which tune() in main sets to
            // microseconds for all of them.
            microseconds[name] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Only the presence of the variable counts, so even an empty value or 0 makes the run a quick
    // one.
    const bool quick = std::getenv("OSTREVAN_BENCH_QUICK") != nullptr;
    auto tune = [quick](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMicrosecond);
        if (quick)
            b->MinTime(0.02);
    };
    tune(benchmark::RegisterBenchmark("transform", BM_Transform));
    tune(benchmark::RegisterBenchmark("frame", BM_Frame)->DenseRange(0, 3));
    tune(benchmark::RegisterBenchmark("fftw_r2c_1024", BM_FftwR2c));
    tune(benchmark::RegisterBenchmark("fftw_c2c_1024", BM_FftwC2c));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto& t = reporter.microseconds;
    for (const char* fftw : {"fftw_r2c_1024", "fftw_c2c_1024"}) {
        // A filter on the command line can leave a benchmark out. count() comes first because
        // t[fftw] would insert a zero for a missing name.
        if (t.count(fftw) == 0 || t[fftw] <= 0)
            continue;
        if (t.count("transform"))
            std::printf("transform / %s: %.1f\n", fftw, t["transform"] / t[fftw]);
        for (int mode = 0; mode < 4; ++mode) {
            std::string frame = "frame/" + std::to_string(mode);
            if (t.count(frame))
                std::printf("frame (bar mode %d) / %s: %.1f\n", mode, fftw, t[frame] / t[fftw]);
        }
    }
    return 0;
}
