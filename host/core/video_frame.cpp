#include "host/core/video_frame.h"

#include <algorithm>

void video_frame_init(VideoFrame& f, int scale) {
    f = VideoFrame{};
    f.scale = scale;
    f.width = kVideoFrameWidth * scale;
    f.height = kVideoFrameHeight * scale;
    f.pixels.assign(size_t(f.width) * size_t(f.height), 0);
    f.screen.assign(size_t(pc::kVgaMaxWidth) * pc::kVgaMaxHeight, 0);
}

bool video_frame_update(VideoFrame& f, bool blink) {
    const uint64_t change = pc::vga_change_count();
    if (f.drawn && change == f.change && (blink == f.blink || !pc::vga_blinks()))
        return false;
    const bool was_drawn = f.drawn;
    const bool new_blink = blink != f.blink;
    f.drawn = true;
    f.change = change;
    f.blink = blink;
    bool all = pc::vga_take_changed_lines(f.changed, pc::kVgaVideoWatcher);
    const pc::VgaPictureShape shape = pc::vga_picture_shape();
    if (f.scale == 1 && shape.width == f.width && shape.height == f.height && shape.screen_on) {
        // The graphics screen is the frame itself: only the lines written are drawn again.
        if (!was_drawn || f.screen_width != shape.width || f.screen_height != shape.height)
            all = true;
        if (new_blink)
            pc::vga_blinking_lines(f.changed);
        f.screen_width = shape.width;
        f.screen_height = shape.height;
        if (all) {
            int w = 0, h = 0;
            pc::vga_render(f.pixels.data(), &w, &h, blink);
            return true;
        }
        pc::VgaColours colours;
        pc::vga_colours(&colours);
        for (int y = 0; y < shape.lines; ++y) {
            if (!f.changed[y])
                continue;
            uint32_t* out =
                f.pixels.data() + size_t(shape.border + y) * size_t(f.width) + size_t(shape.border);
            if (!pc::vga_scan_line(y, blink, f.line)) {
                std::fill_n(out, pc::kVgaLineWidth, colours.border);
                continue;
            }
            for (int x = 0; x < pc::kVgaLineWidth; ++x)
                out[x] = colours.attribute[f.line[x]];
        }
        return true;
    }
    int w = 0, h = 0;
    pc::vga_render(f.screen.data(), &w, &h, blink);
    if (w != f.screen_width || h != f.screen_height)
        std::fill(f.pixels.begin(), f.pixels.end(), 0u);
    f.screen_width = w;
    f.screen_height = h;
    const int scale = f.scale;
    const int left = std::max(0, (f.width - w * scale) / 2);
    const int top = std::max(0, (f.height - h * scale) / 2);
    const int columns = std::min(w, (f.width - left) / scale);
    const int rows = std::min(h, (f.height - top) / scale);
    for (int y = 0; y < rows; ++y) {
        const uint32_t* in = f.screen.data() + size_t(y) * size_t(w);
        uint32_t* out = f.pixels.data() + size_t(top + y * scale) * size_t(f.width) + size_t(left);
        if (scale == 1) {
            std::copy(in, in + columns, out);
            continue;
        }
        for (int x = 0; x < columns; ++x)
            std::fill_n(out + x * scale, scale, in[x]);
        for (int r = 1; r < scale; ++r)
            std::copy(out, out + columns * scale, out + size_t(r) * size_t(f.width));
    }
    return true;
}

int64_t render_lead_ns(int fps, int32_t card_rate) {
    constexpr int64_t kSecond = 1000000000;
    const int64_t sample = card_rate > 0 ? (kSecond + card_rate - 1) / card_rate : 0;
    return 3 * kSecond / (2 * int64_t(fps)) + sample;
}

VideoSettings video_settings(const VideoOptions& options, int sound_rate, int sound_channels) {
    VideoSettings s;
    s.path = options.path;
    s.width = kVideoFrameWidth * options.scale;
    s.height = kVideoFrameHeight * options.scale;
    s.scale = options.scale;  // the frames are given at 1x, the writer makes them large
    s.fps = options.fps;
    s.lossless = options.lossless;
    s.sound_rate = sound_rate;
    s.sound_channels = sound_channels;
    return s;
}
