// The oscilloscope trace, segment by segment in plane 0: the old trace is erased one
// segment ahead of the new one, so only the pixels of the two traces change.
#include "analyzer/display/trace.h"

#include "analyzer/display/video.h"

namespace {

constexpr int kTraceSamples = 257;  // samples 0 to 256, two columns apart

void set_trace_pixel(pc::FarPtr frame_base, int x, int y, bool on) {
    uint16_t at = uint16_t(y * kPlaneBytesPerRow + (x >> 3));
    uint8_t bit = uint8_t(0x80 >> (x & 7));
    uint8_t v = read_plane_byte(frame_base, at);
    write_plane_byte(frame_base, at, on ? uint8_t(v | bit) : uint8_t(v & ~bit));
}

// The pixels of the segment from (x - 2, a) to (x, b): three pixels when the rows differ by
// less than three, otherwise one pixel in every row between them.
void trace_segment(pc::FarPtr frame_base, int x, int a, int b, bool on) {
    int c = a > b ? a - b : b - a;
    if (c < 3) {
        set_trace_pixel(frame_base, x - 2, a, on);
        set_trace_pixel(frame_base, x - 1, (a + b) / 2, on);
        set_trace_pixel(frame_base, x, b, on);
    } else if (a < b) {
        for (int y = a; y <= b; ++y)
            set_trace_pixel(frame_base, x - 2 + (2 * (y - a)) / c, y, on);
    } else {
        for (int y = b; y <= a; ++y)
            set_trace_pixel(frame_base, x - (2 * (y - b)) / c, y, on);
    }
}

}  // namespace

void draw_trace_segment(pc::FarPtr frame_base, int16_t x, int16_t a, int16_t b) {
    trace_segment(frame_base, x, a, b, true);
}

void erase_trace_segment(pc::FarPtr frame_base, int16_t x, int16_t a, int16_t b) {
    trace_segment(frame_base, x, a, b, false);
}

void draw_trace(pc::FarPtr frame_base, TraceBuffer& trace) {
    const int16_t* current = trace.current;
    int16_t* previous = trace.previous;
    erase_trace_segment(frame_base, 2, previous[0], previous[1]);
    for (int k = 1; k < kTraceSamples; ++k) {
        erase_trace_segment(frame_base, int16_t(2 * k + 2), previous[k], previous[k + 1]);
        draw_trace_segment(frame_base, int16_t(2 * k), current[k - 1], current[k]);
    }
    for (int i = 0; i <= 513; ++i)
        previous[i] = current[i];
}
