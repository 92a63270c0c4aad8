// The analyzer screen with bars and a trace drawn from a test signal: a 1 kHz tone with a
// weaker third harmonic.  OSTREVAN_SAVE_PNG_DIR names a folder to keep the picture in.
#include <cmath>
#include <cstdlib>
#include <string>

#include "analyzer/display/bars.h"
#include "analyzer/display/readouts.h"
#include "analyzer/display/trace.h"
#include "analyzer/display/video.h"
#include "host/core/picture_png.h"
#include "tests/display/screen_fixture.h"

namespace {

using SignalPicture = ScreenTest;

TEST_F(SignalPicture, ToneShowsAsPeakBarsAndASineTrace) {
    build_analyzer_screen(s);
    const double rate = s.sample_rate;
    auto sample = [&](int i) {
        double t = i / rate;
        return std::sin(2 * M_PI * 1000 * t) + 0.3 * std::sin(2 * M_PI * 3000 * t);
    };
    // Bar heights: a noise floor and two peaks at the tone's bins.
    const double tone_bin = 1000.0 * 1024 / rate;
    s.bar_mode = 0;
    for (int p = 0; p < 512; ++p) {
        double h = 12 + 5 * std::sin(p * 1.7);
        h += 210 * std::exp(-std::pow(p - tone_bin, 2) / 2.0);
        h += 150 * std::exp(-std::pow(p - 3 * tone_bin, 2) / 2.0);
        draw_bar(bar_view_of(s), int16_t(p), int32_t(h));
    }
    for (int i = 0; i < 2048; ++i)
        s.trace.current[i] = int16_t(80 + std::lround(45 * sample(i)));
    draw_trace(s.frame_base, s.trace);
    s.cursor_bin = int16_t(std::lround(tone_bin));
    draw_cursor_marker(s, cursor_column(s, s.cursor_bin));
    show_cursor_frequency(s, uint16_t(s.cursor_bin));
    select_write_plane(0x01);

    const int peak = int(std::lround(tone_bin));
    EXPECT_TRUE(plane_bit(0, peak, 257)) << "the tone's bar is near full height";
    EXPECT_FALSE(plane_bit(0, peak + 20, 400)) << "the floor stays low between peaks";
    EXPECT_TRUE(plane_bit(2, peak, 254)) << "the marker under the tone's bar";
    EXPECT_EQ(cells_text(3, 21, 27, 9), " 1006 Hz ");
    EXPECT_TRUE(plane_bit(0, 0, 80)) << "the trace starts on the centre line";
    if (const char* dir = std::getenv("OSTREVAN_SAVE_PNG_DIR")) {
        std::string path = std::string(dir) + "/signal_screen.png";
        EXPECT_TRUE(save_picture_png(path.c_str())) << path;
    }
}

}  // namespace
