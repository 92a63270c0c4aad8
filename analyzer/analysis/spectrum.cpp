// Bar heights from the transform's output, and the level the transform subtracts.
#include "analyzer/analysis/spectrum.h"

#include <cfloat>
#include <cmath>

#include "analyzer/analysis/fft.h"
#include "analyzer/analysis/wide_products.h"

int16_t compute_dc_mean(pc::FarPtr samples, int16_t length) {
    int32_t sum = 0;
    for (uint16_t i = 0; i < uint16_t(length); ++i) {
        sum += pc::peekb(samples + i);
    }
    return int16_t(sum / length);
}

// Shrinked: 40 ln(|X| + 1); Expanded: 33 ln(|X|^2 + 1), both truncated toward zero.  The
// squared magnitude is summed in long double like the transform's products and rounded to
// double.  No clamping here: draw_bar limits the height it draws.
void update_spectrum(const FftWorkspace& fft, int16_t length, int16_t stage_count,
                     uint16_t scale_mode, const BarView& view) {
    const float shrinked_factor = 40.0f;
    const float expanded_factor = 33.0f;
    const int16_t slots = int16_t(512 >> view.bar_mode);
    for (int16_t i = 0; i < slots; ++i) {
        const int16_t p = bit_reverse(int16_t(i + view.scroll_offset), length, stage_count);
#if LDBL_MANT_DIG == 113
        const double m2 = quad_product_sum(fft.real[p], fft.real[p], fft.imag[p], fft.imag[p]);
#else
        const long double re = fft.real[p];
        const long double im = fft.imag[p];
        const double m2 = double(re * re + im * im);
#endif
        double h;
        if (scale_mode == kScaleShrinked) {
            h = double(shrinked_factor) * std::log(std::sqrt(m2) + 1.0);
        } else {
            h = double(expanded_factor) * std::log(m2 + 1.0);
        }
        draw_bar(view, i, int32_t(h));
    }
}
