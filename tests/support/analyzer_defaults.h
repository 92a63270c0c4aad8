// An analyzer state as start-up and the card bring-up leave it for a configuration with the
// setup program's defaults (I/O base 220h, DMA 1, IRQ 5) and the given time constant.
#pragma once

#include "analyzer/analyzer_state.h"

inline void init_analyzer_state(AnalyzerState& s, int32_t time_constant = 223) {
    s = AnalyzerState{};
    s.dma_channel = 1;
    s.io_base = 0x220;
    s.irq_line = 5;
    s.time_constant = time_constant;
    s.sample_rate = 1000000 / (256 - time_constant);
    s.sample_period_100ns = uint16_t(10000000 / s.sample_rate);
    s.background_level = 10;
    s.grid_level = 224;
    s.input_source = kInputLine;
    s.line_level = 170;
    s.cd_level = 170;
    s.mic_level = 7;
    s.fft_length = kFftLength;
    s.scale_mode = kScaleShrinked;
    s.spectrum_on = 1;
    s.trace_on = 1;
    s.cursor_bin = 1;
    s.pixel_colour = 1;
    for (int m = 0; m < 4; ++m) {
        for (int j = 1; j <= 4; ++j)
            s.frequency_label_table[m][j] = uint16_t(j * ((s.sample_rate / 8) >> m));
    }
}
