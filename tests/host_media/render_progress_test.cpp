// The lines a render shows: its progress and what it wrote.
#include "host/media/render_progress.h"

#include <gtest/gtest.h>

namespace {

// Rounded down, to the place asked, and not a unit below by a float's error.
TEST(RenderProgress, ClockTextShowsATimeToThePlaceAsked) {
    const struct {
        double seconds;
        int decimals;
        const char* text;
    } cases[] = {
        {0, 0, "0:00"},     {59.99, 0, "0:59"},    {3725, 0, "1:02:05"},
        {0.3, 1, "0:00.3"}, {29.99, 1, "0:29.9"},  {3723.45, 1, "1:02:03.4"},
        {-2, 1, "0:00.0"},  {61.07, 2, "1:01.07"}, {600, 1, "10:00.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clock_text(c.seconds, c.decimals), c.text) << c.seconds;
}

TEST(RenderProgress, ProgressLineSaysHowFarHowFastAndHowLong) {
    const struct {
        double done, total, elapsed;
        const char* line;
    } cases[] = {
        {0, 180, 0, "0% 0:00 of 3:00, starting"},
        {0, 180, 1.5, "0% 0:00 of 3:00, starting"},
        {75, 180, 6.6, "41% 1:15 of 3:00, 11x real time, 0:10 left"},
        {90, 180, 30, "50% 1:30 of 3:00, 3.0x real time, 0:30 left"},
        {179.9, 180, 10, "99% 2:59 of 3:00, 18x real time, 0:01 left"},
        {180, 180, 10, "100% 3:00 of 3:00, 18x real time, 0:00 left"},
        {1800, 3725, 200, "48% 30:00 of 1:02:05, 9.0x real time, 3:34 left"},
        {10, 20, 30, "50% 0:10 of 0:20, 0.3x real time, 0:30 left"},
        // A file whose header gives no length, or one that runs past it.
        {75, -1, 6.6, "1:15, 11x real time"},
        {25, 20, 5, "0:25, 5.0x real time"},
        {0, -1, 0, "0:00, starting"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(progress_line(c.done, c.total, c.elapsed), c.line);
}

TEST(RenderProgress, ResultLineNamesTheFileItsDurationFramesAndSize) {
    const struct {
        int64_t frames, repeated, lost_frames;
        double lost_s;
        int fps;
        int64_t bytes;
        const char* line;
    } cases[] = {
        {10800, 0, 0, 0, 60, 12400000, "wrote out.mp4: 3:00.0, 10800 frames at 60 fps, 12.4 MB"},
        {1, 0, 0, 0, 30, 999, "wrote out.mp4: 0:00.0, 1 frame at 30 fps, 999 bytes"},
        {125, 0, 0, 0, 50, 1000, "wrote out.mp4: 0:02.5, 125 frames at 50 fps, 1.00 kB"},
        {89, 0, 0, 0, 24, 45678, "wrote out.mp4: 0:03.7, 89 frames at 24 fps, 45.7 kB"},
        {216000, 0, 0, 0, 60, 1234567890,
         "wrote out.mp4: 1:00:00.0, 216000 frames at 60 fps, 1.23 GB"},
        {600, 12, 11025, 0.25, 60, 999600,
         "wrote out.mp4: 0:10.0, 600 frames at 60 fps, 1.00 MB; 12 frames repeated while the "
         "encoder was behind; 0.25 s of sound silent while the encoder was behind"},
        {600, 1, 0, 0, 60, 456789,
         "wrote out.mp4: 0:10.0, 600 frames at 60 fps, 457 kB; 1 frame repeated while the "
         "encoder was behind"},
    };
    for (const auto& c : cases) {
        VideoSummary s;
        s.frames = c.frames;
        s.repeated_behind = c.repeated;
        s.sound_frames_lost = c.lost_frames;
        s.sound_seconds_lost = c.lost_s;
        s.fps = c.fps;
        s.seconds = double(c.frames) / c.fps;
        s.bytes = c.bytes;
        EXPECT_EQ(result_line("out.mp4", s), c.line);
    }
}

}  // namespace
