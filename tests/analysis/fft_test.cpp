// The transform against a reference DFT in long double, its exact edge blocks, and the
// bit reversal that places the bins.
#include <cstdio>
#include <random>

#include "analyzer/analysis/fft.h"
#include "tests/analysis/analysis_fixture.h"

namespace {

using Transform = AnalysisFixture;

// X[k] = 1/N sum (s[n] - dc) e^(-j 2 pi n k / N), with the angles from a table of the N
// roots of unity so that n k is reduced exactly.
void reference_dft(const int* d, long double* re, long double* im) {
    static long double cos_table[kFftLength], sin_table[kFftLength];
    const long double two_pi = 6.283185307179586476925286766559L;
    for (int m = 0; m < kFftLength; ++m) {
        cos_table[m] = cosl(two_pi * m / kFftLength);
        sin_table[m] = sinl(two_pi * m / kFftLength);
    }
    for (int k = 0; k < kFftLength; ++k) {
        long double r = 0, i = 0;
        for (int n = 0; n < kFftLength; ++n) {
            int m = (n * k) % kFftLength;
            r += d[n] * cos_table[m];
            i -= d[n] * sin_table[m];
        }
        re[k] = r / kFftLength;
        im[k] = i / kFftLength;
    }
}

struct Block {
    const char* what;
    std::vector<uint8_t> samples;
    int16_t dc_mean;
};

std::vector<Block> blocks() {
    std::vector<Block> out;
    std::mt19937 rng(1234);
    for (int b = 0; b < 4; ++b) {
        std::vector<uint8_t> v(kFftLength);
        for (auto& x : v)
            x = uint8_t(rng());
        out.push_back({"random", v, int16_t(rng() % 256)});
    }
    std::vector<uint8_t> v(kFftLength);
    for (int n = 0; n < kFftLength; ++n)
        v[n] = n % 2 ? 0 : 255;
    out.push_back({"alternating 255/0", v, 0});
    for (int n = 0; n < kFftLength; ++n)
        v[n] = n == 0 ? 255 : 0;
    out.push_back({"impulse at 0", v, 0});
    for (int n = 0; n < kFftLength; ++n)
        v[n] = uint8_t(128 + std::lround(127 * std::sin(2 * M_PI * 37 * n / kFftLength)));
    out.push_back({"sine at bin 37", v, 128});
    // Two passes of the transfer meeting at position 700: a step in level and phase.
    for (int n = 0; n < kFftLength; ++n)
        v[n] = uint8_t(n < 700 ? 100 + n % 50 : 200 - n % 13);
    out.push_back({"block split by the transfer", v, 255});
    return out;
}

TEST_F(Transform, MatchesReferenceDft) {
    static long double re[kFftLength], im[kFftLength];
    int d[kFftLength];
    double worst = 0;
    for (const Block& b : blocks()) {
        for (int n = 0; n < kFftLength; ++n) {
            set_sample(n, b.samples[n]);
            d[n] = b.samples[n] - b.dc_mean;
        }
        s.dc_mean = b.dc_mean;
        fft_transform(s.sample_buffer, s.dc_mean, s.fft_length, s.fft_stage_count, s.angle_step,
                      s.fft);
        reference_dft(d, re, im);
        double block_worst = 0;
        for (int k = 0; k < kFftLength; ++k) {
            int p = bit_reverse(int16_t(k), s.fft_length, s.fft_stage_count);
            block_worst = std::max(block_worst, double(fabsl(s.fft.real[p] - re[k])));
            block_worst = std::max(block_worst, double(fabsl(s.fft.imag[p] - im[k])));
        }
        EXPECT_LT(block_worst, 1e-12) << b.what;
        worst = std::max(worst, block_worst);
    }
    std::printf("largest difference from the reference DFT: %.3g\n", worst);
    RecordProperty("largest_dft_error", std::to_string(worst));
}

TEST_F(Transform, ConstantBlocksAreExact) {
    struct Case {
        uint8_t level;
        int16_t dc_mean;
    };
    for (const Case& c : {Case{128, 128}, Case{0, 0}, Case{255, 255}, Case{200, 128}, Case{0, 255},
                          Case{255, 0}, Case{7, 9}}) {
        fill(c.level);
        s.dc_mean = c.dc_mean;
        fft_transform(s.sample_buffer, s.dc_mean, s.fft_length, s.fft_stage_count, s.angle_step,
                      s.fft);
        EXPECT_EQ(s.fft.real[0], double(c.level - c.dc_mean)) << int(c.level);
        for (int p = 0; p < 2 * kFftLength; ++p) {
            ASSERT_EQ(s.fft.imag[p], 0.0) << int(c.level) << " at " << p;
            if (p != 0) {
                ASSERT_EQ(s.fft.real[p], 0.0) << int(c.level) << " at " << p;
            }
        }
    }
}

// A sine of amplitude A on dc_mean at bin k0 shows A/2 at bins k0 and N - k0.  The
// samples are rounded to whole units, so only bin 256 (samples 0, A, 0, -A) is exact; for
// the others the rounding error, at most 0.5 per sample, moves any bin by at most 0.5.
TEST_F(Transform, SineLandsInItsBinAndItsMirror) {
    const int amplitude = 127;
    for (int k0 : {1, 2, 100, 256, 333, 511}) {
        for (int n = 0; n < kFftLength; ++n) {
            double v = amplitude * std::sin(2 * M_PI * double(k0) * n / kFftLength);
            set_sample(n, uint8_t(128 + std::lround(v)));
        }
        s.dc_mean = 128;
        fft_transform(s.sample_buffer, s.dc_mean, s.fft_length, s.fft_stage_count, s.angle_step,
                      s.fft);
        const double tolerance = k0 == 256 ? 1e-12 : 0.5;
        for (int k = 0; k < kFftLength; ++k) {
            int p = bit_reverse(int16_t(k), s.fft_length, s.fft_stage_count);
            double mag = std::hypot(s.fft.real[p], s.fft.imag[p]);
            double expected = (k == k0 || k == kFftLength - k0) ? amplitude / 2.0 : 0.0;
            ASSERT_NEAR(mag, expected, tolerance) << "k0 " << k0 << " bin " << k;
        }
    }
}

TEST_F(Transform, LeavesTheUpperHalfOfTheWorkspaceAlone) {
    for (int p = kFftLength; p < 2 * kFftLength; ++p)
        s.fft.real[p] = s.fft.imag[p] = 42.0;
    fill(3);
    set_sample(5, 250);
    s.dc_mean = 0;
    fft_transform(s.sample_buffer, s.dc_mean, s.fft_length, s.fft_stage_count, s.angle_step, s.fft);
    for (int p = kFftLength; p < 2 * kFftLength; ++p) {
        ASSERT_EQ(s.fft.real[p], 42.0);
        ASSERT_EQ(s.fft.imag[p], 42.0);
    }
}

TEST_F(Transform, BitReverse) {
    const int16_t table[][2] = {{0, 0},   {1, 512},    {2, 256}, {3, 768},
                                {5, 640}, {511, 1022}, {512, 1}, {1023, 1023}};
    for (const auto& c : table)
        EXPECT_EQ(bit_reverse(c[0], s.fft_length, s.fft_stage_count), c[1]) << c[0];
    // A permutation that undoes itself.
    std::vector<bool> seen(kFftLength);
    for (int a = 0; a < kFftLength; ++a) {
        int16_t r = bit_reverse(int16_t(a), s.fft_length, s.fft_stage_count);
        ASSERT_TRUE(r >= 0 && r < kFftLength && !seen[r]) << a;
        seen[r] = true;
        ASSERT_EQ(bit_reverse(r, s.fft_length, s.fft_stage_count), a);
    }
}

}  // namespace
