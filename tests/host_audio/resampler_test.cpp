// The resampler between the sound server's rate and the card's: flat passband, the rate
// ratio kept, the card's sample format.
#include "host/audio/resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The level in dB of a tone of frequency f at in_rate after resampling to out_rate, from the
// RMS of the output after the filter settled.
double level_db(double f, double in_rate, double out_rate, size_t* produced = nullptr) {
    Resampler r;
    EXPECT_TRUE(resampler_open(r, in_rate, out_rate));
    constexpr size_t kChunk = 240;  // 5 ms fragments at 48 kHz
    std::vector<float> in(kChunk), out(4096), all;
    double phase = 0;
    for (int block = 0; block < 200; ++block) {
        for (float& s : in) {
            s = float(0.5 * std::sin(phase));
            phase = std::fmod(phase + 2 * M_PI * f / in_rate, 2 * M_PI);
        }
        size_t n = resampler_process(r, in.data(), in.size(), out.data(), out.size());
        all.insert(all.end(), out.begin(), out.begin() + long(n));
    }
    resampler_close(r);
    if (produced != nullptr)
        *produced = all.size();
    double sum = 0;
    size_t from = all.size() / 4;
    for (size_t i = from; i < all.size(); ++i)
        sum += double(all[i]) * all[i];
    return 10 * std::log10(sum / double(all.size() - from));
}

TEST(Resampler, PassbandIsFlatToNearTheCardsNyquist) {
    const struct {
        double in_rate, out_rate, f;
    } cases[] = {
        {48000, 45454, 22200},  // 0.98 of the card's Nyquist
        {48000, 45454, 20500},  // 0.9
        {44100, 45454, 21500},  // upwards: near the server's Nyquist
        {48000, 8000, 3600},    // 0.9 at the slowest rate
        {44100, 30303, 13700},
    };
    for (const auto& c : cases) {
        double reference = level_db(1000, c.in_rate, c.out_rate);
        EXPECT_NEAR(level_db(c.f, c.in_rate, c.out_rate), reference, 1.0)
            << c.in_rate << " -> " << c.out_rate << " at " << c.f << " Hz";
    }
    // Above the card's Nyquist a tone is stopped, not folded back.
    EXPECT_LT(level_db(23500, 48000, 45454), level_db(1000, 48000, 45454) - 40);
}

// Input samples from the onset of a tone to the first output sample that shows it, fed in
// 5 ms fragments, the worst over a few onsets.
size_t onset_delay(double in_rate, double out_rate) {
    size_t worst = 0;
    const size_t chunk = size_t(in_rate / 200);
    for (size_t k = 0; k < 5; ++k) {
        Resampler r;
        EXPECT_TRUE(resampler_open(r, in_rate, out_rate));
        const size_t onset = size_t(in_rate) / 2 + k * 1777;
        std::vector<float> in(chunk), out(8192);
        size_t fed = 0, delay = 0;
        while (delay == 0 && fed < size_t(in_rate) * 2) {
            for (float& s : in) {
                s = fed >= onset ? float(0.5 * std::sin(2 * M_PI * 1000 * double(fed) / in_rate))
                                 : 0.0f;
                ++fed;
            }
            size_t n = resampler_process(r, in.data(), in.size(), out.data(), out.size());
            for (size_t i = 0; i < n && delay == 0; ++i) {
                if (std::fabs(out[i]) > 0.25f)
                    delay = fed - onset;
            }
        }
        resampler_close(r);
        worst = std::max(worst, delay);
    }
    return worst;
}

// Under 10 ms at the fast rates; at the slowest rate (a block of 1024 samples lasts 128 ms)
// the narrow transition band costs more.
TEST(Resampler, DelaysATonesOnsetByAFewMilliseconds) {
    const struct {
        double out_rate, most_seconds;
    } cases[] = {{45454, 0.010}, {30303, 0.010}, {8000, 0.060}};
    for (double in_rate : {48000.0, 44100.0}) {
        for (const auto& c : cases) {
            size_t delay = onset_delay(in_rate, c.out_rate);
            EXPECT_GT(delay, 0u);
            EXPECT_LT(double(delay), in_rate * c.most_seconds) << in_rate << " -> " << c.out_rate;
        }
    }
}

TEST(Resampler, KeepsTheRateRatio) {
    size_t produced = 0;
    level_db(1000, 48000, 45454, &produced);        // one second of input
    EXPECT_NEAR(double(produced), 45454.0, 500.0);  // less what the filter holds
    Resampler r;
    EXPECT_FALSE(resampler_open(r, 0, 45454));
    EXPECT_EQ(resampler_process(r, nullptr, 0, nullptr, 0), 0u);
}

TEST(Resampler, CardSamplesAreUnsignedWithSilenceAt128) {
    EXPECT_EQ(card_sample(0.0f), 128);
    EXPECT_EQ(card_sample(1.0f), 255);
    EXPECT_EQ(card_sample(-1.0f), 0);
    EXPECT_EQ(card_sample(3.0f), 255);
    EXPECT_EQ(card_sample(-3.0f), 0);
    EXPECT_EQ(card_sample(0.5f), 192);
}

}  // namespace

namespace {

// At the end of a file the filter gives up what it holds: input and output then last as long.
TEST(Resampler, DrainGivesTheFiltersTailAtTheEnd) {
    for (double out_rate : {8000.0, 45454.0}) {
        Resampler r;
        ASSERT_TRUE(resampler_open(r, 44100, out_rate));
        std::vector<float> in(44100, 0.25f), out(65536);
        size_t made = resampler_process(r, in.data(), in.size(), out.data(), out.size());
        for (size_t n; (n = resampler_drain(r, out.data(), out.size())) > 0;)
            made += n;
        EXPECT_NEAR(double(made), out_rate, 2.0) << out_rate;
        EXPECT_EQ(resampler_drain(r, out.data(), out.size()), 0u);
        resampler_close(r);
        EXPECT_EQ(resampler_drain(r, out.data(), out.size()), 0u);  // closed: nothing
    }
}

}  // namespace
