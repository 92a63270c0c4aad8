// Bar heights from the transform's output, and the level the transform subtracts.
#include "analyzer/analysis/spectrum.h"

#include <cmath>

#include "analyzer/analysis/fft.h"
#include "analyzer/display/bars.h"

void compute_dc_mean(AnalyzerState& s) {
    int32_t sum = 0;
    for (uint16_t i = 0; i < uint16_t(s.fft_length); ++i) {
        sum += pc::peekb(s.sample_buffer + i);
    }
    s.dc_mean = int16_t(sum / s.fft_length);
}

// Shrinked: 40 ln(|X| + 1); Expanded: 33 ln(|X|^2 + 1), both truncated toward zero.  The
// squared magnitude is summed in long double like the transform's products and rounded to
// double.  No clamping here: draw_bar limits the height it draws.
void update_spectrum(AnalyzerState& s) {
    const float shrinked_factor = 40.0f;
    const float expanded_factor = 33.0f;
    const int16_t slots = int16_t(512 >> s.bar_mode);
    for (int16_t i = 0; i < slots; ++i) {
        const int16_t p = bit_reverse(s, int16_t(i + s.scroll_offset));
        const long double re = s.fft.real[p];
        const long double im = s.fft.imag[p];
        const double m2 = double(re * re + im * im);
        double h;
        if (s.scale_mode == kScaleShrinked) {
            h = double(shrinked_factor) * std::log(std::sqrt(m2) + 1.0);
        } else {
            h = double(expanded_factor) * std::log(m2 + 1.0);
        }
        draw_bar(s, i, int32_t(h));
    }
}
