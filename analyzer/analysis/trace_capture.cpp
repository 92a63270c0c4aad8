// The oscilloscope trace: one screen row per sample, read in place from the SampleBuffer
// through pc::peekb like the transform.
#include "analyzer/analysis/trace_capture.h"

int16_t capture_trace(pc::FarPtr samples, int16_t length, int16_t count, int16_t level_offset,
                      TraceBuffer& trace) {
    // Start at the first occurrence of the largest sample among the positions that leave
    // room for count values; with count equal to the buffer length that range is empty and
    // the trace starts at position 0.
    const int16_t search = int16_t(length - count);
    uint8_t largest = 0;
    int16_t start = 0;
    for (int16_t pos = 0; pos < search; ++pos) {
        const uint8_t sample = pc::peekb(samples + uint16_t(pos));
        if (sample > largest) {
            largest = sample;
            start = pos;
        }
    }

    // The row holds 2048 entries: a larger count fills it and stops there.
    constexpr int16_t kRowEntries = int16_t(sizeof(trace.current) / sizeof(trace.current[0]));
    const int16_t written = count < kRowEntries ? count : kRowEntries;
    for (int16_t i = 0; i < written; ++i) {
        const int16_t sample = pc::peekb(samples + uint16_t(start + i));
        trace.current[i] = int16_t(int16_t(sample - level_offset) >> 1);
    }
    return count;
}
