// Shared set-up for the analysis tests: a machine, an analyzer state with its sample
// buffer at the start of a 64 KB page, the transform constants as the main loop sets
// them, and a record of the bars handed to draw_bar.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "analyzer/analysis/fft.h"
#include "analyzer/analyzer_state.h"
#include "host/scripted/scripted_host.h"
#include "pc/pc.h"

struct DrawnBar {
    int16_t slot;
    int32_t height;
};
// Every call of draw_bar since the last clear, in order.
std::vector<DrawnBar>& drawn_bars();

struct AnalysisFixture : ::testing::Test {
    ScriptedHost host;
    std::unique_ptr<AnalyzerState> state = std::make_unique<AnalyzerState>();
    AnalyzerState& s = *state;

    void SetUp() override {
        scripted_reset(host);
        s.sample_buffer = pc::FarPtr{0x3000, 0};
        s.fft_length = kFftLength;
        s.angle_step = fft_angle_step_of(s.fft_length);
        s.fft_stage_count = fft_stage_count_of(s.fft_length);
        ASSERT_EQ(s.fft_stage_count, 10);
        s.scale_mode = kScaleShrinked;
        drawn_bars().clear();
    }

    void set_sample(int n, uint8_t v) { pc::pokeb(s.sample_buffer + uint16_t(n), v); }
    void fill(uint8_t v) {
        for (int n = 0; n < kFftLength; ++n)
            set_sample(n, v);
    }
};
