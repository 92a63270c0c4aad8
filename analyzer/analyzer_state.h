// The analyzer's run-time variables: one record that lives for the whole run.
#pragma once

#include <cstdint>

#include "pc/pc.h"

constexpr int kFftLength = 1024;
constexpr int kHelpPageBytes = 8000;

// BarMode: bar width 1 << mode pixels, 512 >> mode bars on screen.
enum BarMode : int16_t { kBarMode1px = 0, kBarMode2px = 1, kBarMode4px = 2, kBarMode8px = 3 };
// ScaleMode: 1 Shrinked (the start value), 0 Expanded.
enum ScaleMode : uint16_t { kScaleExpanded = 0, kScaleShrinked = 1 };
// InputSource: the byte written to the mixer's input-select register.
enum InputSource : uint8_t { kInputMic = 0x41, kInputCd = 0x43, kInputLine = 0x47 };

// The transform's two arrays: room for 2048 values each, a transform uses the first 1024;
// the output lies in bit-reversed order.
struct FftWorkspace {
    double real[2 * kFftLength];
    double imag[2 * kFftLength];
};

// Two rows of screen rows for the oscilloscope trace.
struct TraceBuffer {
    int16_t current[2 * kFftLength];
    int16_t previous[2 * kFftLength];
};

// The DMA controller ports of the configured channel.
struct DmaChannelPorts {
    uint16_t page_port;
    uint16_t address_port;
    uint16_t count_port;
};

struct AnalyzerState {
    // Configuration (CONFIG.OSC) and the rate derived from it.
    uint16_t dma_channel;
    uint16_t io_base;
    int32_t time_constant;  // upper half 0; only the low 8 bits reach the card
    uint16_t language;      // 0 English, anything else Italian
    uint16_t irq_line;
    int32_t sample_rate;  // Hz
    uint16_t sample_period_100ns;

    // Help page and palette levels.
    uint8_t help_page[kHelpPageBytes];
    uint16_t help_missing;
    int16_t background_level;
    int16_t grid_level;

    // View state of the main loop and the key commands.
    int16_t bar_mode;
    int16_t cursor_bin;
    int16_t scroll_offset;
    uint16_t spectrum_on;
    uint16_t trace_on;
    uint16_t scale_mode;

    // Acquisition.
    DmaChannelPorts dma_ports;
    pc::FarPtr sample_block;
    uint8_t dma_page;
    pc::FarPtr sample_buffer;  // the SampleBuffer: dma_page << 12 : 0000
    uint16_t irq_vector;
    uint16_t irq_mask_port;
    pc::FarPtr saved_vector;
    uint8_t input_source;
    uint8_t mic_level;
    uint8_t cd_level;
    uint8_t line_level;

    // Analysis.
    int16_t fft_length;
    int16_t fft_stage_count;
    double angle_step;
    int16_t dc_mean;
    FftWorkspace fft;
    TraceBuffer trace;

    // Display.
    pc::FarPtr frame_base;
    uint8_t pixel_colour;
    double bin_width;
    int32_t label_step;
    uint16_t frequency_label_table[4][5];  // [bar mode][label 1..4]
};
