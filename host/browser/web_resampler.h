// A windowed-sinc resampler for the browser's recording: float samples at the audio
// context's rate in, unsigned 8-bit samples (128 = silence) at the card's rate out.  The
// kernel spans 128 samples of the lower of the two rates (Kaiser window, about 60 dB of
// stopband), so the passband is flat to 0.94 of the lower Nyquist frequency and the
// stopband starts at it, whatever the ratio.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kResamplerMaxTaps = 1024;  // a ratio of up to 8 to 1
constexpr int kResamplerPhases = 256;    // fractional positions of the table
constexpr int kResamplerBlock = 8192;    // input samples taken at a time

struct WebResampler {
    int in_rate = 0;
    int out_rate = 0;
    int taps = 0;
    double step = 1.0;      // input samples per output sample
    double position = 0.0;  // of the next output sample, in the history
    int filled = 0;
    float history[kResamplerMaxTaps + kResamplerBlock];
    float table[kResamplerPhases + 1][kResamplerMaxTaps];
};

// Sets the rates and rewinds (the history is silence).
void resampler_set_rates(WebResampler& r, int in_rate, int out_rate);
// Takes count input samples (-1 to 1) and writes up to max_out samples; returns how many.
size_t resampler_process(WebResampler& r, const float* in, size_t count, uint8_t* out,
                         size_t max_out);
