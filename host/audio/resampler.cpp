#include "host/audio/resampler.h"

#include <soxr.h>

#include <cmath>
#include <cstring>

bool resampler_open(Resampler& r, double in_rate, double out_rate) {
    resampler_close(r);
    if (!(in_rate > 0) || !(out_rate > 0))
        return false;
    // Sixteen bits of precision are far beyond what the card's eight keep.  The passband
    // ends at 0.97 of the lower Nyquist frequency and the stopband begins just above it;
    // a minimum phase response and small transform blocks keep the delay to a few
    // milliseconds (only magnitudes and a trace are shown, phase does not matter).
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_16_BITQ | SOXR_MINIMUM_PHASE, 0);
    quality.passband_end = 0.97;
    quality.stopband_begin = 1.02;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    runtime.log2_min_dft_size = 8;
    runtime.log2_large_dft_size = 10;
    soxr_error_t error = nullptr;
    r.soxr = soxr_create(in_rate, out_rate, 1, &error, &io, &quality, &runtime);
    if (error != nullptr || r.soxr == nullptr) {
        r.soxr = nullptr;
        return false;
    }
    r.in_rate = in_rate;
    r.out_rate = out_rate;
    return true;
}

void resampler_close(Resampler& r) {
    if (r.soxr != nullptr)
        soxr_delete(r.soxr);
    r = Resampler{};
}

size_t resampler_process(Resampler& r, const float* in, size_t count, float* out, size_t capacity) {
    if (r.soxr == nullptr)
        return 0;
    size_t used = 0, made = 0;
    if (soxr_process(r.soxr, in, count, &used, out, capacity, &made) != nullptr)
        return 0;
    return made;
}

size_t resampler_drain(Resampler& r, float* out, size_t capacity) {
    if (r.soxr == nullptr)
        return 0;
    size_t made = 0;
    if (soxr_process(r.soxr, nullptr, 0, nullptr, out, capacity, &made) != nullptr)
        return 0;
    return made;
}

uint8_t card_sample(float v) {
    long s = std::lround(128.0f + v * 128.0f);
    return uint8_t(s < 0 ? 0 : s > 255 ? 255 : s);
}

void feed_card(CardFeed& f, pc::CardInput input, const void* data, size_t frames) {
    if (f.resampler.soxr == nullptr)
        return;
    const auto* samples = static_cast<const uint8_t*>(data);
    for (size_t done = 0; done < frames;) {
        size_t n = frames - done < CardFeed::kChunk ? frames - done : CardFeed::kChunk;
        std::memcpy(f.in, samples + done * sizeof(float), n * sizeof(float));
        size_t made =
            resampler_process(f.resampler, f.in, n, f.out, sizeof f.out / sizeof f.out[0]);
        for (size_t i = 0; i < made; ++i)
            f.bytes[i] = card_sample(f.out[i]);
        pc::sb_feed_samples(input, f.bytes, made);
        done += n;
    }
}
