// A windowed-sinc resampler for the browser's recording: float samples at the audio
// context's rate in, unsigned 8-bit samples (128 = silence) at the card's rate out.  The
// passband is flat to 0.9 of the lower Nyquist frequency, the stopband starts at it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kResamplerTaps = 32;     // taps of one output sample, at the input's rate
constexpr int kResamplerPhases = 256;  // fractional positions of the table

struct WebResampler {
    int in_rate = 0;
    int out_rate = 0;
    double step = 1.0;      // input samples per output sample
    double position = 0.0;  // of the next output sample, from history[0]
    int filled = 0;
    float history[kResamplerTaps * 2 + 4096];
    float table[kResamplerPhases + 1][kResamplerTaps];
};

// Sets the rates and rewinds (the history is cleared).
void resampler_set_rates(WebResampler& r, int in_rate, int out_rate);
// Takes count input samples (-1 to 1) and writes up to max_out samples; returns how many.
size_t resampler_process(WebResampler& r, const float* in, size_t count, uint8_t* out,
                         size_t max_out);
