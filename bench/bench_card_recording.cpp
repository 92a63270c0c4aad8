// What the emulated card's recording costs the program: one second of recording at the
// top rate (45454 samples, 44 blocks with their interrupts) on the virtual clock, caught
// up in 1 ms steps as a busy main loop would.
#include <benchmark/benchmark.h>

#include "analyzer/acquisition/dma.h"
#include "analyzer/acquisition/dsp.h"
#include "analyzer/acquisition/interrupt.h"
#include "analyzer/acquisition/mixer.h"
#include "analyzer/analyzer_state.h"
#include "host/scripted/scripted_host.h"
#include "pc/sound_card.h"

namespace {

AnalyzerState g_state;

void BM_RecordOneSecondAtTopRate(benchmark::State& st) {
    ScriptedHost host;
    scripted_reset(host);
    AnalyzerState& s = g_state;
    s = AnalyzerState{};
    s.io_base = 0x220;
    s.dma_channel = 1;
    s.irq_line = 5;
    s.time_constant = 234;
    configure_ports(s, 1);
    dsp_init(s);
    allocate_sample_buffer(s);
    install_interrupt_handler(s);
    // The line input without a host device: the built-in signal, the dearest source.
    mixer_select_input(s, 0x47);
    mixer_write(s, 0x2E, 0xFF);
    start_transfer(s, 1024);
    for (auto _ : st) {
        for (int ms = 0; ms < 1000; ++ms) {
            pc::advance_clock(1000000);
            pc::platform_sync();
        }
    }
    st.counters["samples_per_s"] =
        benchmark::Counter(double(pc::sb_samples_recorded()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordOneSecondAtTopRate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
