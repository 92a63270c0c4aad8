// An analyzer state as start-up and the card bring-up leave it, before the main loop draws
// anything, for a configuration with the setup program's start values (I/O base, DMA
// channel, IRQ line) and the given time constant.  The values come from the programs' own
// start-up steps.
#pragma once

#include "analyzer/analyzer_state.h"
#include "analyzer/control/main_loop.h"
#include "analyzer/control/startup.h"
#include "setup/setup_state.h"

inline void init_analyzer_state(AnalyzerState& s, int32_t time_constant = kStartTimeConstant) {
    s = AnalyzerState{};
    s.dma_channel = kStartDmaChannel;
    s.io_base = kStartIoBase;
    s.irq_line = kStartIrqLine;
    s.time_constant = time_constant;
    apply_startup_levels(s);
    s.sample_rate = derive_sample_rate(time_constant);
    apply_mixer_start_levels(s);
    apply_rate_values(s);
    apply_loop_start_values(s);
}
