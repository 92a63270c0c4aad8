// What the sound server records, brought to the card's rate: a high-quality resampler
// (libsoxr) whose passband is flat to near the lower of the two Nyquist frequencies, then
// the card's unsigned 8-bit samples.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/sound_card.h"

struct soxr;

struct Resampler {
    struct soxr* soxr = nullptr;
    double in_rate = 0;
    double out_rate = 0;
};

// False (and the resampler closed) when the rates are not positive or the library refuses.
bool resampler_open(Resampler& r, double in_rate, double out_rate);
void resampler_close(Resampler& r);
// Takes count input samples (mono, -1 to 1) and writes what is ready of the output, at most
// capacity samples; returns how many it wrote.  The filter's delay holds back a few samples
// until more input comes.
size_t resampler_process(Resampler& r, const float* in, size_t count, float* out, size_t capacity);
// At the end of the input: writes what the filter still holds, at most capacity samples;
// returns how many (0 once all is out).
size_t resampler_drain(Resampler& r, float* out, size_t capacity);
// A sample of -1 to 1 as the card's unsigned 8-bit sample: 128 is silence, clipped at 0 and
// 255.
uint8_t card_sample(float v);

// A server's float samples resampled into one of the card's inputs, a chunk at a time, in
// the feed's own buffers: nothing is allocated while samples flow.
struct CardFeed {
    static constexpr size_t kChunk = 2048;  // input samples resampled in one go
    Resampler resampler;
    float in[kChunk];
    float out[kChunk * 8];
    uint8_t bytes[kChunk * 8];
};

// Resamples frames mono float samples at data (at any alignment, as a server's buffer holds
// them) and feeds them to input.  Nothing happens while the resampler is closed.
void feed_card(CardFeed& f, pc::CardInput input, const void* data, size_t frames);
