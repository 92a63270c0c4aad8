#include "host/web/web_resampler.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int kHistoryLimit = int(sizeof(WebResampler::history) / sizeof(float));

// Kaiser window of shape beta at x in [-1, 1].
double kaiser(double x, double beta) {
    auto bessel0 = [](double v) {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 30; ++k) {
            term *= (v / (2.0 * k)) * (v / (2.0 * k));
            sum += term;
        }
        return sum;
    };
    double t = 1.0 - x * x;
    return t <= 0.0 ? 0.0 : bessel0(beta * std::sqrt(t)) / bessel0(beta);
}

}  // namespace

void resampler_set_rates(WebResampler& r, int in_rate, int out_rate) {
    r.in_rate = in_rate;
    r.out_rate = out_rate;
    r.step = out_rate > 0 ? double(in_rate) / out_rate : 1.0;
    r.position = kResamplerTaps / 2 - 1;
    r.filled = kResamplerTaps;  // a run of silence before the first sample
    std::memset(r.history, 0, sizeof r.history);
    // The cut-off sits at the lower of the two Nyquist frequencies, in units of the
    // input's rate.
    double cutoff = 0.5 * (out_rate < in_rate ? double(out_rate) / in_rate : 1.0);
    constexpr double kPi = 3.14159265358979323846;
    const double half = kResamplerTaps / 2.0;
    for (int p = 0; p <= kResamplerPhases; ++p) {
        double frac = double(p) / kResamplerPhases;
        double sum = 0.0;
        for (int k = 0; k < kResamplerTaps; ++k) {
            double x = (k - (half - 1.0)) - frac;  // distance from the output position
            double s = x == 0.0 ? 2.0 * cutoff : std::sin(2.0 * kPi * cutoff * x) / (kPi * x);
            double w = s * kaiser(x / half, 8.0);
            r.table[p][k] = float(w);
            sum += w;
        }
        for (int k = 0; k < kResamplerTaps; ++k)  // unit gain at DC for every phase
            r.table[p][k] = float(r.table[p][k] / sum);
    }
}

size_t resampler_process(WebResampler& r, const float* in, size_t count, uint8_t* out,
                         size_t max_out) {
    size_t written = 0;
    while (count > 0) {
        size_t room = size_t(kHistoryLimit - r.filled);
        size_t take = count < room ? count : room;
        std::memcpy(r.history + r.filled, in, take * sizeof(float));
        r.filled += int(take);
        in += take;
        count -= take;
        // An output sample at position p needs history[floor(p) - taps/2 + 1 ..
        // floor(p) + taps/2].
        while (written < max_out) {
            int base = int(r.position);
            if (base + kResamplerTaps / 2 >= r.filled)
                break;
            double frac = r.position - base;
            int phase = int(frac * kResamplerPhases + 0.5);
            const float* taps = r.table[phase];
            const float* h = r.history + base - (kResamplerTaps / 2 - 1);
            float acc = 0.0f;
            for (int k = 0; k < kResamplerTaps; ++k)
                acc += taps[k] * h[k];
            int v = int(std::lround(acc * 127.0f)) + 128;
            out[written++] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            r.position += r.step;
        }
        // Keep what the next output samples still need.
        int keep_from = int(r.position) - (kResamplerTaps / 2 - 1);
        if (keep_from > 0) {
            if (keep_from > r.filled)
                keep_from = r.filled;
            std::memmove(r.history, r.history + keep_from,
                         size_t(r.filled - keep_from) * sizeof(float));
            r.filled -= keep_from;
            r.position -= keep_from;
        }
        if (written >= max_out)
            break;
    }
    return written;
}
