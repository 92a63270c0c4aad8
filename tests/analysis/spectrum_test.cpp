// Bar heights in both scalings, the bins each bar mode and scroll offset show, and the
// level the transform subtracts.
#include "analyzer/analysis/spectrum.h"
#include "analyzer/analysis/fft.h"
#include "tests/analysis/analysis_fixture.h"

namespace {

using Spectrum = AnalysisFixture;

// Stores a bin where update_spectrum will look for it: the workspace is in bit-reversed order, so
// with 1024 points bin 1 goes to index 512 and bin 3 to index 768.
void set_bin(AnalyzerState& s, int k, double re, double im) {
    int p = bit_reverse(int16_t(k), s.fft_length, s.fft_stage_count);
    s.fft.real[p] = re;
    s.fft.imag[p] = im;
}

TEST_F(Spectrum, HeightsOfBothScalings) {
    struct Case {
        double re, im;  // magnitude hypot(re, im)
        int32_t shrinked, expanded;
    };
    // With m the magnitude, the Shrinked values match 40 ln(1 + m) and the Expanded ones 33 ln(1 +
    // m²), both truncated. For {6, 8}, m is 10: 40 ln 11 = 95.9 gives 95, and 33 ln 101 = 152.3
    // gives 152. The signed and imaginary-only entries show that only the magnitude counts.
    const Case cases[] = {
        {0, 0, 0, 0},       {1, 0, 27, 22},     {0, -1, 27, 22},
        {6, 8, 95, 152},    {-10, 0, 95, 152},  {63.5, 0, 166, 273},
        {255, 0, 221, 365}, {0, 255, 221, 365}, {29.32, 0, 136, 223},
    };
    const int n = sizeof(cases) / sizeof(cases[0]);
    s.bar_mode = kBarMode8px;
    for (int i = 0; i < n; ++i)
        set_bin(s, i, cases[i].re, cases[i].im);
    for (uint16_t mode : {kScaleShrinked, kScaleExpanded}) {
        s.scale_mode = mode;
        // The record keeps growing across calls, so without this the second scaling would be
        // checked against the bars of the first.
        drawn_bars().clear();
        update_spectrum(s.fft, s.fft_length, s.fft_stage_count, s.scale_mode, bar_view_of(s));
        ASSERT_EQ(drawn_bars().size(), 64u);
        for (int i = 0; i < n; ++i) {
            const Case& c = cases[i];
            EXPECT_EQ(drawn_bars()[i].height, mode == kScaleShrinked ? c.shrinked : c.expanded)
                << "scale " << mode << " bin " << i << " re " << c.re << " im " << c.im;
        }
        // Bins 9 to 63 are not set here, so this relies on the workspace of a new state reading as
        // zero.
        for (int i = n; i < 64; ++i)
            EXPECT_EQ(drawn_bars()[i].height, 0) << i;
    }
}

// Bin k gets an Expanded height of exactly k, so each bar tells which bin it came from.
TEST_F(Spectrum, SlotsShowTheBinsOfTheWindow) {
    for (int k = 0; k < kFftLength; ++k) {
        double height = k < 512 ? k : 1000;  // bins past 511 must never be shown
        // Inverts 33 ln(1 + m²). The added 0.5 puts the value midway between two integers, so
        // rounding in exp, sqrt or the logarithm cannot tip the truncated height to a neighbour.
        set_bin(s, k, std::sqrt(std::exp((height + 0.5) / 33.0) - 1.0), 0);
    }
    s.scale_mode = kScaleExpanded;
    struct Case {
        int16_t bar_mode, scroll_offset;
    };
    // The offsets 256 in mode 1 and 448 in mode 3 are the furthest that fit: 256 + 256 and 448 +
    // 64 both end the window at bin 511. One more would bring in a bin of height 1000 and fail.
    for (const Case& c :
         {Case{0, 0}, Case{1, 0}, Case{1, 256}, Case{2, 100}, Case{3, 448}, Case{3, 0}}) {
        s.bar_mode = c.bar_mode;
        s.scroll_offset = c.scroll_offset;
        drawn_bars().clear();
        update_spectrum(s.fft, s.fft_length, s.fft_stage_count, s.scale_mode, bar_view_of(s));
        const size_t slots = size_t(512 >> c.bar_mode);
        ASSERT_EQ(drawn_bars().size(), slots) << c.bar_mode;
        for (size_t i = 0; i < slots; ++i) {
            ASSERT_EQ(drawn_bars()[i].slot, int16_t(i));
            ASSERT_EQ(drawn_bars()[i].height, int32_t(i) + c.scroll_offset)
                << "mode " << c.bar_mode << " offset " << c.scroll_offset << " slot " << i;
        }
    }
}

TEST_F(Spectrum, DcMeanIsTheTruncatedMean) {
    fill(100);
    s.dc_mean = compute_dc_mean(s.sample_buffer, s.fft_length);
    EXPECT_EQ(s.dc_mean, 100);
    // Half the samples at 101 and half at 100 sum to 102912, and 102912 / 1024 = 100.5 truncates
    // to 100.
    for (int n = 0; n < kFftLength; n += 2)
        set_sample(n, 101);  // mean 100.5
    s.dc_mean = compute_dc_mean(s.sample_buffer, s.fft_length);
    EXPECT_EQ(s.dc_mean, 100);
    fill(0);
    // A lone 255 averages about 0.25, which truncates to 0.
    set_sample(777, 255);
    s.dc_mean = compute_dc_mean(s.sample_buffer, s.fft_length);
    EXPECT_EQ(s.dc_mean, 0);
    // The largest possible sum, 261120, does not fit in 16 bits, so a narrow accumulator would
    // show here.
    fill(255);
    s.dc_mean = compute_dc_mean(s.sample_buffer, s.fft_length);
    EXPECT_EQ(s.dc_mean, 255);
}

// A silent input off the level taken at start: only bin 0 rises, by the offset d.
TEST_F(Spectrum, SilentInputOffTheMeanRaisesOnlyBinZero) {
    struct Case {
        uint8_t mean_level, silent_level;
        int32_t shrinked, expanded;
    };
    // An offset of 3 gives 40 ln 4 = 55.5 and 33 ln 10 = 75.98, hence 55 and 75. The offset of -10
    // gives the heights of magnitude 10, as its sign drops out.
    for (const Case& c : {Case{100, 103, 55, 75}, Case{100, 90, 95, 152}, Case{128, 128, 0, 0}}) {
        fill(c.mean_level);
        // The mean must be taken before the second fill; taken after it, the offset would be zero
        // and bin 0 would stay flat.
        s.dc_mean = compute_dc_mean(s.sample_buffer, s.fft_length);
        fill(c.silent_level);
        fft_transform(s.sample_buffer, s.dc_mean, s.fft_length, s.fft_stage_count, s.angle_step,
                      s.fft);
        for (uint16_t mode : {kScaleShrinked, kScaleExpanded}) {
            s.scale_mode = mode;
            drawn_bars().clear();
            update_spectrum(s.fft, s.fft_length, s.fft_stage_count, s.scale_mode, bar_view_of(s));
            ASSERT_EQ(drawn_bars().size(), 512u);
            EXPECT_EQ(drawn_bars()[0].height, mode == kScaleShrinked ? c.shrinked : c.expanded)
                << int(c.silent_level) << " scale " << mode;
            for (int i = 1; i < 512; ++i)
                ASSERT_EQ(drawn_bars()[i].height, 0) << i;
        }
    }
}

// The whole path: a full-scale sine at bin 256 (samples exact) reads magnitude 63.5.
TEST_F(Spectrum, SineThroughTransformGivesItsHeight) {
    // One period takes four samples, 128, 255, 128 and 1, so the mean is exactly 128 and bin 0
    // stays empty.
    const int quarter[4] = {0, 127, 0, -127};
    for (int n = 0; n < kFftLength; ++n)
        set_sample(n, uint8_t(128 + quarter[n % 4]));
    s.dc_mean = compute_dc_mean(s.sample_buffer, s.fft_length);
    ASSERT_EQ(s.dc_mean, 128);
    fft_transform(s.sample_buffer, s.dc_mean, s.fft_length, s.fft_stage_count, s.angle_step, s.fft);
    for (uint16_t mode : {kScaleShrinked, kScaleExpanded}) {
        s.scale_mode = mode;
        drawn_bars().clear();
        update_spectrum(s.fft, s.fft_length, s.fft_stage_count, s.scale_mode, bar_view_of(s));
        for (int i = 0; i < 512; ++i) {
            // The mirror at bin 768 lies outside the 512 bars shown. Truncation also hides tiny
            // transform residue, since a Shrinked bar needs a magnitude of about 0.025 to reach
            // height 1.
            int32_t expected = i == 256 ? (mode == kScaleShrinked ? 166 : 273) : 0;
            ASSERT_EQ(drawn_bars()[i].height, expected) << "scale " << mode << " bin " << i;
        }
    }
}

}  // namespace
