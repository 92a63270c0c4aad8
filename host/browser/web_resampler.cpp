#include "host/browser/web_resampler.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int kHistoryLimit = kResamplerMaxTaps + kResamplerBlock;
// Half the kernel, in samples of the lower rate; the Kaiser window's shape; where the
// cut-off sits, as a fraction of the lower rate (just below its Nyquist frequency, by half
// the transition band).
constexpr double kHalfWidth = 64.0;
constexpr double kBeta = 6.0;
constexpr double kCutoff = 0.485;
constexpr double kPi = 3.14159265358979323846;
constexpr int kLanes = 4;  // output samples made side by side

double bessel0(double v) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (v / (2.0 * k)) * (v / (2.0 * k));
        sum += term;
    }
    return sum;
}

int phase_of(double position, int base) {
    return int((position - base) * kResamplerPhases + 0.5);
}

uint8_t sample_of(float sum) {
    long v = std::lround(sum * 127.0f) + 128;
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

void resampler_set_rates(WebResampler& r, int in_rate, int out_rate) {
    r.in_rate = in_rate;
    r.out_rate = out_rate;
    r.step = out_rate > 0 ? double(in_rate) / out_rate : 1.0;
    const double ratio = r.step > 1.0 ? r.step : 1.0;  // input samples per lower-rate sample
    int taps = 2 * int(std::ceil(kHalfWidth * ratio));
    r.taps = taps < kResamplerMaxTaps ? taps : kResamplerMaxTaps;
    r.position = r.taps / 2 - 1;
    r.filled = r.taps;  // silence before the first sample
    std::memset(r.history, 0, sizeof r.history);
    const double cutoff = kCutoff / ratio;  // in units of the input's rate
    const double half = r.taps / 2.0;
    const double norm = bessel0(kBeta);
    for (int p = 0; p <= kResamplerPhases; ++p) {
        double frac = double(p) / kResamplerPhases;
        double sum = 0.0;
        for (int k = 0; k < r.taps; ++k) {
            double x = (k - (half - 1.0)) - frac;  // from the output sample, in input samples
            double s = x == 0.0 ? 2.0 * cutoff : std::sin(2.0 * kPi * cutoff * x) / (kPi * x);
            double t = 1.0 - (x / half) * (x / half);
            double w = t <= 0.0 ? 0.0 : bessel0(kBeta * std::sqrt(t)) / norm;
            r.table[p][k] = float(s * w);
            sum += s * w;
        }
        for (int k = 0; k < r.taps; ++k)  // unit gain at DC for every phase
            r.table[p][k] = float(r.table[p][k] / sum);
    }
}

size_t resampler_process(WebResampler& r, const float* in, size_t count, uint8_t* out,
                         size_t max_out) {
    size_t written = 0;
    const int before = r.taps / 2 - 1;  // taps ahead of the output position
    while (count > 0 && written < max_out) {
        size_t room = size_t(kHistoryLimit - r.filled);
        size_t take = count < room ? count : room;
        std::memcpy(r.history + r.filled, in, take * sizeof(float));
        r.filled += int(take);
        in += take;
        count -= take;
        // An output sample at position p needs history[floor(p) - before ..
        // floor(p) - before + taps - 1].  Output samples are made four at a time where
        // they can be: each one's sum is formed in the same order as alone, the four sums
        // side by side.
        while (written < max_out) {
            double position[kLanes];
            int base[kLanes];
            int lanes = 0;
            double p = r.position;
            while (lanes < kLanes && written + size_t(lanes) < max_out) {
                const int b = int(p);
                if (b - before + r.taps > r.filled)
                    break;
                position[lanes] = p;
                base[lanes] = b;
                ++lanes;
                p += r.step;
            }
            if (lanes == 0)
                break;
            if (lanes == kLanes) {
                const float* taps[kLanes];
                const float* h[kLanes];
                for (int i = 0; i < kLanes; ++i) {
                    taps[i] = r.table[phase_of(position[i], base[i])];
                    h[i] = r.history + base[i] - before;
                }
                float acc0 = 0.0f, acc1 = 0.0f, acc2 = 0.0f, acc3 = 0.0f;
                for (int k = 0; k < r.taps; ++k) {
                    acc0 += taps[0][k] * h[0][k];
                    acc1 += taps[1][k] * h[1][k];
                    acc2 += taps[2][k] * h[2][k];
                    acc3 += taps[3][k] * h[3][k];
                }
                out[written++] = sample_of(acc0);
                out[written++] = sample_of(acc1);
                out[written++] = sample_of(acc2);
                out[written++] = sample_of(acc3);
            } else {
                const float* taps = r.table[phase_of(position[0], base[0])];
                const float* h = r.history + base[0] - before;
                float acc = 0.0f;
                for (int k = 0; k < r.taps; ++k)
                    acc += taps[k] * h[k];
                out[written++] = sample_of(acc);
                lanes = 1;
            }
            for (int i = 0; i < lanes; ++i)
                r.position += r.step;
        }
        // Keep what the next output samples still need.
        int keep_from = int(r.position) - before;
        if (keep_from > r.filled)
            keep_from = r.filled;
        if (keep_from > 0) {
            std::memmove(r.history, r.history + keep_from,
                         size_t(r.filled - keep_from) * sizeof(float));
            r.filled -= keep_from;
            r.position -= keep_from;
        }
    }
    return written;
}
