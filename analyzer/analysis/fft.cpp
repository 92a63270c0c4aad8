// The in-place radix-2 transform with decimation-in-time butterflies.
//
// Samples are read through pc::peekb, one far-pointer read per sample: it honours whatever
// owns the address, and 1024 reads cost little next to the 1023 cosine/sine pairs of a
// transform.  The DMA transfer goes on writing the buffer between frames; nothing here
// waits for it or copies the block first.
//
// Precision: each butterfly product and product sum is formed in long double (80-bit
// extended on x86) and rounded to double when it is stored, as the x87 does; every value
// kept in the workspace is a double.  Where long double is the 128-bit format (the browser
// build), quad_product_sum gives the same roundings without its software arithmetic.
#include "analyzer/analysis/fft.h"

#include <cfloat>
#include <cmath>

#include "analyzer/analysis/wide_products.h"

int16_t fft_stage_count_of(int16_t n) {
    return int16_t(std::log10(double(n)) / std::log10(2.0));
}

double fft_angle_step_of(int16_t n) {
    return (1.0 / n) * 6.283185307179586;
}

int16_t bit_reverse(int16_t a, int16_t length, int16_t stage_count) {
    int16_t result = 0;
    int16_t b = length;
    for (int16_t i = 0; i < stage_count; ++i) {
        b = int16_t(b >> 1);
        if (a >= b) {
            result = int16_t(result + int16_t(std::pow(2.0, i)));
            a = int16_t(a - b);
        }
    }
    return result;
}

void fft_transform(pc::FarPtr samples, int16_t dc_mean, int16_t length, int16_t stage_count,
                   double angle_step, FftWorkspace& out) {
    double* real = out.real;
    double* imag = out.imag;
    const uint16_t n = uint16_t(length);
    const double divisor = double(length);

    for (uint16_t i = 0; i < n; ++i) {
        int16_t sample = pc::peekb(samples + i);
        real[i] = double(int16_t(sample - dc_mean)) / divisor;
        imag[i] = 0.0;
    }

    int16_t half = int16_t(length >> 1);
    uint16_t groups = 1;
    for (int16_t stage = 0; stage < stage_count; ++stage) {
        const uint16_t h = uint16_t(half);
        for (uint16_t g = 0; g < groups; ++g) {
            const uint16_t start = uint16_t(g * 2u * h);
            const uint16_t t = uint16_t(bit_reverse(int16_t(start / h), length, stage_count));
            const double angle = double(t) * angle_step;
            const double wr = std::cos(angle);
            const double wi = -std::sin(angle);
            for (uint16_t j = start; j < uint16_t(start + h); ++j) {
                const double ar = real[j];
                const double ai = imag[j];
#if LDBL_MANT_DIG == 113
                const double br = quad_product_sum(real[j + h], wr, imag[j + h], -wi);
                const double bi = quad_product_sum(real[j + h], wi, imag[j + h], wr);
#else
                const long double xr = real[j + h];
                const long double xi = imag[j + h];
                const double br = double(xr * wr - xi * wi);
                const double bi = double(xr * wi + xi * wr);
#endif
                real[j] = ar + br;
                imag[j] = ai + bi;
                real[j + h] = ar - br;
                imag[j + h] = ai - bi;
            }
        }
        half = int16_t(uint16_t(half) >> 1);
        groups = uint16_t(groups * 2);
    }
}
