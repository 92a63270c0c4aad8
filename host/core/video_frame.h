// The analyzer's screen as a video's frame: 672 x 512 (the graphics picture with its
// border) times a whole scale, a text screen (the help page) in the middle on black at the
// same scale, as the window shows it.  Drawn again only where the screen changed: the scan
// lines written since the last frame (pc/vga.h's video watcher), or all of it.
#pragma once

#include <cstdint>
#include <vector>

#include "host/core/options.h"
#include "host/media/video_file.h"
#include "pc/vga.h"

constexpr int kVideoFrameWidth = 672, kVideoFrameHeight = 512;

struct VideoFrame {
    int scale = 1;
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, width x height
    bool drawn = false;
    uint64_t change = 0;
    bool blink = false;
    int screen_width = 0, screen_height = 0;
    std::vector<uint32_t> screen;  // the screen as vga_render gives it
    // The scan lines written since the last picture (the VGA's video watcher), and one.
    uint8_t changed[pc::kVgaMaxLines] = {};
    uint8_t line[pc::kVgaLineWidth] = {};
};

void video_frame_init(VideoFrame& f, int scale);
// The screen as it shows now in the blink phase given, into f.pixels, when it differs from
// what they hold; false when they hold it already.
bool video_frame_update(VideoFrame& f, bool blink);

// How much later than its time (from the moment the card starts to record) a render takes
// the picture of a moment of the file at fps pictures a second, with the card recording
// card_rate samples a second: the picture of time t is the screen after the frame that ran
// at t plus half a picture's time (plus the one sample's time the card takes to record a
// sample), so that a sound shows on the picture nearest to it; and a frame's picture is
// taken once the virtual clock has moved on by a picture's time from it (host/core/core.cpp).
// One and a half pictures' time in all, and the sample's.
int64_t render_lead_ns(int fps, int32_t card_rate);

// The settings of a video of these frames: the options' file, pictures a second and kind,
// the frame at the options' scale (given at 1x: the writer makes it large on its own
// thread), and a sound track of channels at rate.
VideoSettings video_settings(const VideoOptions& options, int sound_rate, int sound_channels);
