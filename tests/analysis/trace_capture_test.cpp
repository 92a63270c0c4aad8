// Trace rows from the samples, the start position and the entries left alone.
#include "analyzer/analysis/trace_capture.h"
#include "tests/analysis/analysis_fixture.h"

namespace {

using TraceCapture = AnalysisFixture;

constexpr int16_t kSentinel = 0x7777;

TEST_F(TraceCapture, RowsFromSamplesStartingAtPositionZero) {
    // Rows for the sample values, and the largest sample away from position 0.
    const int rows[][2] = {{0, 16}, {1, 16}, {128, 80}, {254, 143}, {255, 143}, {2, 17}};
    fill(128);
    for (int i = 0; i < 6; ++i)
        set_sample(i, uint8_t(rows[i][0]));
    set_sample(600, 255);
    for (int i = kFftLength; i < 2 * kFftLength; ++i)
        s.trace.current[i] = kSentinel;
    for (int i = 0; i < 2 * kFftLength; ++i)
        s.trace.previous[i] = kSentinel;

    EXPECT_EQ(capture_trace(s.sample_buffer, s.fft_length, kFftLength, -32, s.trace), kFftLength);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(s.trace.current[i], rows[i][1]) << "sample " << rows[i][0];
    for (int i = 6; i < kFftLength; ++i)
        ASSERT_EQ(s.trace.current[i], i == 600 ? 143 : 80) << i;
    for (int i = kFftLength; i < 2 * kFftLength; ++i)
        ASSERT_EQ(s.trace.current[i], kSentinel) << i;
    for (int i = 0; i < 2 * kFftLength; ++i)
        ASSERT_EQ(s.trace.previous[i], kSentinel) << i;
}

// A shorter trace starts at the first occurrence of the largest sample of the positions
// that leave room for it.
TEST_F(TraceCapture, ShorterCountStartsAtTheFirstLargestSample) {
    struct Case {
        const char* what;
        int16_t count;
        std::vector<std::pair<int, uint8_t>> samples;
        int start;
    };
    const Case cases[] = {
        {"all zero", 1000, {}, 0},
        {"first of two maxima", 1000, {{10, 200}, {20, 200}, {5, 150}}, 10},
        {"maximum past the searched range", 1000, {{3, 9}, {24, 250}}, 3},
        {"maximum at the last searched position", 1000, {{23, 1}}, 23},
    };
    for (const Case& c : cases) {
        // Zeros in the searched range, a pattern after it that shows where the trace began.
        for (int n = 0; n < kFftLength; ++n)
            set_sample(n, n < kFftLength - c.count ? 0 : uint8_t(n * 5 % 97));
        for (auto [pos, v] : c.samples)
            set_sample(pos, v);
        EXPECT_EQ(capture_trace(s.sample_buffer, s.fft_length, c.count, 0, s.trace), c.count)
            << c.what;
        for (int i = 0; i < c.count; ++i) {
            int sample = pc::peekb(s.sample_buffer + uint16_t(c.start + i));
            ASSERT_EQ(s.trace.current[i], sample >> 1) << c.what << " entry " << i;
        }
    }
}

// A count beyond the row's 2048 entries fills the row and writes nothing past it.
TEST_F(TraceCapture, CountLargerThanTheRowStopsAtItsEnd) {
    fill(200);
    for (int i = 0; i < 2 * kFftLength; ++i)
        s.trace.previous[i] = kSentinel;
    EXPECT_EQ(capture_trace(s.sample_buffer, s.fft_length, 3000, -32, s.trace), 3000);
    EXPECT_EQ(s.trace.current[0], 116);
    EXPECT_EQ(s.trace.current[2 * kFftLength - 1], (pc::peekb(s.sample_buffer + 2047) + 32) >> 1);
    for (int i = 0; i < 2 * kFftLength; ++i)
        ASSERT_EQ(s.trace.previous[i], kSentinel) << i;
}

}  // namespace
