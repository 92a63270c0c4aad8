// Video files written as a render writes them and read back with FFmpeg's own programs:
// each container's codecs, sizes, frame rate, keyframes and sound; every channel count in
// every kind, each channel in its place; the lossless file pixel for pixel and sample for
// sample; the colours players see; what is refused before anything is written; and the
// live mode's queue, which never waits for the encoder.
#include "host/media/video_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "tests/host_media/media_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/in_temp_folder.h"

namespace {

struct VideoFileTest : InTempFolder {};

VideoSettings settings_for(const std::string& path, int fps, int rate, int channels) {
    VideoSettings s;
    s.path = path;
    s.width = 160;
    s.height = 120;
    s.fps = fps;
    s.sound_rate = rate;
    s.sound_channels = channels;
    return s;
}

TEST_F(VideoFileTest, EachContainerHoldsItsCodecsFramesAndSound) {
    const struct {
        const char* name;
        bool lossless;
        int fps, rate, channels;
        const char* video;
        const char* pix_fmt;
        const char* audio;  // nullptr: no sound track
        int audio_rate;
    } cases[] = {
        {"a.mp4", false, 30, 44100, 2, "h264", "yuv420p", "aac", 44100},
        {"b.mkv", false, 24, 44100, 2, "h264", "yuv420p", "opus", 48000},
        {"c.webm", false, 60, 32000, 1, "vp9", "yuv420p", "opus", 48000},
        {"d.mkv", true, 30, 44100, 2, "ffv1", "bgr0", "flac", 44100},
        {"E.MP4", false, 60, 0, 0, "h264", "yuv420p", nullptr, 0},
        {"f.mp4", false, 25, 22050, 1, "h264", "yuv420p", "aac", 22050},
        {"g.mp4", false, 30, 45454, 2, "h264", "yuv420p", "aac", 48000},
        {"h.mkv", false, 30, 48000, 6, "h264", "yuv420p", "opus", 48000},
        {"i.mp4", false, 30, 48000, 6, "h264", "yuv420p", "aac", 48000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoSettings s = settings_for(c.name, c.fps, c.rate, c.channels);
        s.lossless = c.lossless;
        VideoFile v;
        std::string error;
        ASSERT_TRUE(video_open(v, s, &error)) << error;
        ASSERT_TRUE(write_test_video(v, s, 2.0));
        VideoSummary summary;
        ASSERT_TRUE(video_close(v, &summary, &error)) << error;
        EXPECT_EQ(summary.frames, 2 * c.fps);
        EXPECT_DOUBLE_EQ(summary.seconds, 2.0);
        struct stat st {};
        ASSERT_EQ(stat(c.name, &st), 0);
        EXPECT_EQ(summary.bytes, int64_t(st.st_size));

        auto vs = probe_stream(c.name, "v", "codec_name,width,height,r_frame_rate,pix_fmt");
        EXPECT_EQ(vs["codec_name"], c.video);
        EXPECT_EQ(vs["width"], "160");
        EXPECT_EQ(vs["height"], "120");
        EXPECT_EQ(vs["r_frame_rate"], std::to_string(c.fps) + "/1");
        EXPECT_EQ(vs["pix_fmt"], c.pix_fmt);
        EXPECT_EQ(decoded_frames(c.name), 2 * c.fps);
        // A keyframe at every second and nowhere else (what the fragments begin with).
        std::string keys;
        std::istringstream frames(run_command(
            "ffprobe -v error -select_streams v:0 -show_entries frame=key_frame -of csv=p=0 " +
            std::string(c.name)));
        for (std::string line; std::getline(frames, line);) {
            if (!line.empty() && (line[0] == '0' || line[0] == '1'))
                keys += line.substr(0, 1) + "\n";
        }
        std::string want;
        for (int f = 0; f < 2 * c.fps; ++f)
            want += f % c.fps == 0 ? "1\n" : "0\n";
        if (!c.lossless) {
            EXPECT_EQ(keys, want);
        }
        if (c.audio == nullptr) {
            EXPECT_EQ(stream_count(c.name), 1);
            continue;
        }
        EXPECT_EQ(stream_count(c.name), 2);
        auto as = probe_stream(c.name, "a", "codec_name,sample_rate,channels");
        EXPECT_EQ(as["codec_name"], c.audio);
        EXPECT_EQ(as["sample_rate"], std::to_string(c.audio_rate));
        EXPECT_EQ(as["channels"], std::to_string(c.channels));
        // The decoder may give the encoder's first and last frames whole: 1024 samples of
        // AAC before the first picture's time (the file says they come before it), and
        // what fills the last frame.
        const double sound = decoded_sound_seconds(c.name);
        EXPECT_GE(sound, 2.0 - 0.001);
        EXPECT_LE(sound, 2.0 + 2048.0 / c.audio_rate + 0.001);
        if (std::string(c.audio) == "aac") {
            auto at = probe_stream(c.name, "a", "start_time,duration");
            EXPECT_NEAR(std::stod(at["start_time"]), -1024.0 / c.audio_rate, 0.0001);
            EXPECT_NEAR(std::stod(at["start_time"]) + std::stod(at["duration"]), 2.0, 0.0001);
        }
    }
}

// Every kind takes every channel count, each channel in its place: channel c of n sounds
// (a 100 Hz tone, which the LFE carries too) only in the c-th of n stretches of the track,
// and the decoded track's channel c is loudest in that stretch.  AAC has no code for 6.1:
// seven channels in .mp4 are in place, but unnamed.
TEST_F(VideoFileTest, EveryChannelCountGoesIntoEveryKindInItsPlace) {
    const struct {
        int channels;
        const char* layout;
    } counts[] = {{1, "mono"}, {2, "stereo"}, {3, "3.0"}, {6, "5.1"}, {7, "6.1"}, {8, "7.1"}};
    const struct {
        const char* extension;
        bool lossless;
    } kinds[] = {{".mp4", false}, {".mkv", false}, {".webm", false}, {".mkv", true}};
    constexpr int kRate = 48000, kStretch = kRate / 8;
    for (const auto& k : kinds) {
        for (const auto& c : counts) {
            const std::string name =
                std::to_string(c.channels) + (k.lossless ? "-lossless" : "") + k.extension;
            SCOPED_TRACE(name);
            VideoSettings s = settings_for(name, 30, kRate, c.channels);
            s.lossless = k.lossless;
            const int n = c.channels;
            VideoFile v;
            std::string error;
            ASSERT_TRUE(video_open(v, s, &error)) << error;
            const std::vector<uint32_t> picture = test_picture(s.width, s.height, 0);
            std::vector<float> pcm(size_t(kRate / 30) * size_t(n));
            for (int64_t f = 0, at = 0; f < (int64_t(n) * 30 + 7) / 8; ++f) {
                ASSERT_TRUE(video_add_picture(v, picture.data(), size_t(s.width)));
                for (int i = 0; i < kRate / 30; ++i, ++at) {
                    for (int ch = 0; ch < n; ++ch)
                        pcm[size_t(i * n + ch)] =
                            at / kStretch == ch ? float(0.4 * std::sin(2 * M_PI * 100 * at / kRate))
                                                : 0.0f;
                }
                ASSERT_TRUE(video_add_sound(v, pcm.data(), size_t(kRate / 30)));
            }
            VideoSummary summary;
            ASSERT_TRUE(video_close(v, &summary, &error)) << error;
            auto as = probe_stream(name, "a", "channels,channel_layout");
            EXPECT_EQ(as["channels"], std::to_string(n));
            EXPECT_EQ(as["channel_layout"],
                      n == 7 && std::string(k.extension) == ".mp4" ? "unknown" : c.layout);
            const std::string f32 = decoded(name, "a", "f32le", n);
            const size_t frames = f32.size() / 4 / size_t(n);
            ASSERT_GE(frames, size_t(n) * kStretch);
            std::vector<float> got(frames * size_t(n));
            std::memcpy(got.data(), f32.data(), got.size() * 4);
            for (int ch = 0; ch < n; ++ch) {
                // The middle half of each stretch: the codecs' delay and edges stay outside.
                std::vector<double> energy(size_t(n), 0.0);
                for (int st = 0; st < n; ++st) {
                    for (int i = kStretch / 4; i < kStretch * 3 / 4; ++i) {
                        const double x = got[size_t((st * kStretch + i) * n + ch)];
                        energy[size_t(st)] += x * x;
                    }
                }
                for (int st = 0; st < n; ++st) {
                    if (st != ch) {
                        EXPECT_GT(energy[size_t(ch)], 100 * energy[size_t(st)])
                            << "channel " << ch << " sounds in stretch " << st;
                    }
                }
            }
        }
    }
}

TEST_F(VideoFileTest, LosslessFileIsThePicturesAndSamplesExactly) {
    VideoSettings s = settings_for("exact.mkv", 30, 44100, 2);
    s.lossless = true;
    VideoFile v;
    std::string error;
    ASSERT_TRUE(video_open(v, s, &error)) << error;
    // Frames 0 to 9, then two repeats of frame 9, then 10 and 11; the sound in pieces of
    // odd sizes.  A band that grows by 3 rows a frame changes rows that then stay as they
    // are (each picture's rows are new against every picture before it, not only the last).
    std::vector<std::vector<uint32_t>> shown;
    for (int f = 0; f < 14; ++f) {
        if (f == 10 || f == 11) {
            ASSERT_TRUE(video_repeat_picture(v));
            shown.push_back(shown.back());
            continue;
        }
        shown.push_back(test_picture(s.width, s.height, f));
        for (int y = 16; y < 16 + 3 * f; ++y)
            std::fill_n(shown.back().begin() + y * s.width + 20, 30, 0x00A0B0C0u);
        // The top byte is not the picture's.
        std::vector<uint32_t> given = shown.back();
        for (uint32_t& p : given)
            p |= 0xFF000000u;
        ASSERT_TRUE(video_add_picture(v, given.data(), size_t(s.width)));
    }
    const std::vector<float> pcm = test_sound(44100, 2, 0, 20000);
    for (size_t at = 0; at < 20000;) {
        const size_t n = std::min<size_t>(20000 - at, 777 + at % 5000);
        ASSERT_TRUE(video_add_sound(v, pcm.data() + at * 2, n));
        at += n;
    }
    VideoSummary summary;
    ASSERT_TRUE(video_close(v, &summary, &error)) << error;
    EXPECT_EQ(summary.frames, 14);

    const std::string rgb = decoded("exact.mkv", "v", "rgb24");
    ASSERT_EQ(rgb.size(), size_t(14) * 160 * 120 * 3);
    for (size_t f = 0; f < shown.size(); ++f) {
        size_t wrong = 0;
        for (size_t i = 0; i < shown[f].size(); ++i) {
            const uint8_t* got =
                reinterpret_cast<const uint8_t*>(rgb.data()) + (f * 160 * 120 + i) * 3;
            const uint32_t p = shown[f][i];
            wrong +=
                got[0] != (p >> 16 & 0xFF) || got[1] != (p >> 8 & 0xFF) || got[2] != (p & 0xFF);
        }
        EXPECT_EQ(wrong, 0u) << "frame " << f;
    }
    const std::string s32 = decoded("exact.mkv", "a", "s32le", 2);
    ASSERT_EQ(s32.size(), pcm.size() * 4);
    size_t wrong = 0;
    for (size_t i = 0; i < pcm.size(); ++i) {
        int32_t got = 0;
        std::memcpy(&got, s32.data() + i * 4, 4);
        wrong += got != int32_t(std::lround(double(pcm[i]) * 2147483648.0));
    }
    EXPECT_EQ(wrong, 0u);
}

// Pictures given small, at 1 / scale: every pixel is scale x scale of the video's, in the
// lossless file exactly and in H.264 as its colour (at an even scale, where no 2 x 2 block
// of the 4:2:0 colours reaches over two pixels); only the rows that changed are new.
TEST_F(VideoFileTest, PicturesGivenSmallAreMadeLarge) {
    for (int scale : {2, 3}) {
        for (bool lossless : {true, false}) {
            if (!lossless && scale % 2 != 0)
                continue;
            SCOPED_TRACE(std::to_string(scale) + (lossless ? " lossless" : " H.264"));
            const std::string name = "small" + std::to_string(scale) + (lossless ? ".mkv" : ".mp4");
            VideoSettings s = settings_for(name, 30, 0, 0);
            s.width = 48 * scale * 2;
            s.height = 36 * scale * 2;
            s.scale = scale;
            s.lossless = lossless;
            VideoFile v;
            std::string error;
            ASSERT_TRUE(video_open(v, s, &error)) << error;
            const int w = s.width / scale, h = s.height / scale;
            std::vector<std::vector<uint32_t>> given;
            for (int f = 0; f < 3; ++f) {
                given.push_back(test_picture(w, h, f));
                ASSERT_TRUE(video_add_picture(v, given.back().data(), size_t(w)));
            }
            VideoSummary summary;
            ASSERT_TRUE(video_close(v, &summary, &error)) << error;
            const std::string rgb = decoded(name, "v", "rgb24");
            ASSERT_EQ(rgb.size(), size_t(3) * size_t(s.width) * size_t(s.height) * 3);
            size_t wrong = 0;
            for (int f = 0; f < 3; ++f) {
                for (int y = 0; y < s.height; ++y) {
                    for (int x = 0; x < s.width; ++x) {
                        const uint8_t* got =
                            reinterpret_cast<const uint8_t*>(rgb.data()) +
                            ((size_t(f) * size_t(s.height) + size_t(y)) * size_t(s.width) +
                             size_t(x)) *
                                3;
                        const uint32_t p = given[size_t(f)][size_t(y / scale * w + x / scale)];
                        const int tolerance = lossless ? 0 : 40;
                        for (int c = 0; c < 3; ++c)
                            wrong += std::abs(got[c] - int(p >> (16 - 8 * c) & 0xFF)) > tolerance;
                    }
                }
            }
            EXPECT_EQ(wrong, 0u);
        }
    }
}

// What a player shows of H.264: the colours of the pictures, also where only a part of
// the picture changed from the one before.
TEST_F(VideoFileTest, PlayersSeeThePicturesColours) {
    VideoSettings s = settings_for("colours.mp4", 30, 0, 0);
    VideoFile v;
    std::string error;
    ASSERT_TRUE(video_open(v, s, &error)) << error;
    const uint32_t first = 0x00AA00, second = 0xFF55FF, third = 0x0000AA;
    std::vector<uint32_t> p(160 * 120, first);
    ASSERT_TRUE(video_add_picture(v, p.data(), 160));
    for (size_t i = 0; i < p.size() / 2; ++i)
        p[i] = second;  // the top half changes
    ASSERT_TRUE(video_add_picture(v, p.data(), 160));
    // Rows given with a stride wider than the picture.
    std::vector<uint32_t> wide(200 * 120, third);
    ASSERT_TRUE(video_add_picture(v, wide.data(), 200));
    VideoSummary summary;
    ASSERT_TRUE(video_close(v, &summary, &error)) << error;

    auto tags = probe_stream("colours.mp4", "v", "color_space,color_range,color_primaries");
    EXPECT_EQ(tags["color_space"], "bt709");
    EXPECT_EQ(tags["color_range"], "tv");
    EXPECT_EQ(tags["color_primaries"], "bt709");
    const std::string rgb = decoded("colours.mp4", "v", "rgb24");
    ASSERT_EQ(rgb.size(), size_t(3) * 160 * 120 * 3);
    auto near = [&](int frame, int x, int y, uint32_t want) {
        const uint8_t* got =
            reinterpret_cast<const uint8_t*>(rgb.data()) + ((frame * 120 + y) * 160 + x) * 3;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], int(want >> (16 - 8 * c) & 0xFF), 6)
                << "frame " << frame << " at " << x << "," << y << " channel " << c;
    };
    near(0, 80, 30, first);
    near(0, 80, 90, first);
    near(1, 80, 30, second);
    near(1, 80, 90, first);
    near(2, 80, 30, third);
    near(2, 80, 90, third);
}

TEST_F(VideoFileTest, FaultsKnownBeforeAreRefusedBeforeAnythingIsWritten) {
    dir.write("taken.mp4", "someone's video");
    ASSERT_EQ(symlink("nowhere.mkv", "dangling.mkv"), 0);
    const struct {
        const char* path;
        bool lossless;
        int width, fps, channels, rate;
        const char* says;
    } cases[] = {
        {"out.avi", false, 160, 30, 2, 44100,
         "out.avi: unknown kind of video file; known: .mp4 (H.264 + AAC), .mkv (H.264 + "
         "Opus), .webm (VP9 + Opus); lossless: .mkv (FFV1 + FLAC)"},
        {"out", false, 160, 30, 2, 44100, "out: unknown kind of video file; known: .mp4"},
        {"out.mkv.d/x", false, 160, 30, 2, 44100, "unknown kind of video file"},
        {"out.mp4", true, 160, 30, 2, 44100,
         "out.mp4: a lossless video is written to .mkv only (FFV1 + FLAC)"},
        {"out.mp4", false, 161, 30, 2, 44100, "a picture of 161 x 120 pixels"},
        {"out.mp4", false, 160, 23, 2, 44100, "23 frames per second; 24 to 60 are possible"},
        {"out.mp4", false, 160, 61, 2, 44100, "61 frames per second"},
        {"out.mp4", false, 160, 30, 9, 44100, "a sound track of 9 channels at 44100 Hz"},
        {"out.mp4", false, 160, 30, 2, 500, "a sound track of 2 channels at 500 Hz"},
        {"taken.mp4", false, 160, 30, 2, 44100,
         "taken.mp4 exists already: not overwritten, no video written"},
        {"dangling.mkv", false, 160, 30, 2, 44100, "dangling.mkv exists already"},
        {"no/folder.mp4", false, 160, 30, 2, 44100,
         "cannot write to no/folder.mp4: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        VideoSettings s = settings_for(c.path, c.fps, c.rate, c.channels);
        s.width = c.width;
        s.lossless = c.lossless;
        std::string error;
        EXPECT_FALSE(video_check(s, &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        VideoFile v;
        error.clear();
        EXPECT_FALSE(video_open(v, s, &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_FALSE(video_is_open(v));
        EXPECT_EQ(names_in(dir.path, ""), (std::vector<std::string>{"dangling.mkv", "taken.mp4"}));
        EXPECT_EQ(dir.read("taken.mp4"), "someone's video");
    }
}

// A render of nothing leaves nothing behind.
TEST_F(VideoFileTest, FileGivenNothingIsRemoved) {
    VideoFile v;
    std::string error;
    ASSERT_TRUE(video_open(v, settings_for("empty.webm", 30, 48000, 2), &error)) << error;
    VideoSummary summary;
    EXPECT_TRUE(video_close(v, &summary, &error)) << error;
    EXPECT_TRUE(summary.removed);
    EXPECT_FALSE(dir.exists("empty.webm"));
}

// The frames a live file got are the pictures given or, for the ones that found the queue
// full, the frame before: summary.repeated_behind of them.
void expect_live_frames(const std::string& path, int frames, int64_t repeats) {
    const std::string rgb = decoded(path, "v", "rgb24");
    const size_t size = size_t(160) * 120 * 3;
    ASSERT_EQ(rgb.size(), size * size_t(frames));
    int64_t repeated = 0;
    for (int f = 0; f < frames; ++f) {
        std::vector<uint32_t> p = test_picture(160, 120, f);
        std::string want(size, '\0');
        for (size_t i = 0; i < p.size(); ++i) {
            want[i * 3] = char(p[i] >> 16);
            want[i * 3 + 1] = char(p[i] >> 8);
            want[i * 3 + 2] = char(p[i]);
        }
        if (rgb.compare(size * size_t(f), size, want) == 0)
            continue;
        ASSERT_GT(f, 0) << "the first frame is the first picture";
        EXPECT_EQ(rgb.compare(size * size_t(f), size, rgb, size * size_t(f - 1), size), 0)
            << "frame " << f << " is neither its picture nor the one before";
        ++repeated;
    }
    EXPECT_EQ(repeated, repeats);
}

TEST_F(VideoFileTest, LiveFileTakesPicturesAndSoundBesideTheCaller) {
    VideoSettings s = settings_for("live.mkv", 30, 44100, 2);
    s.lossless = true;
    s.live = true;
    VideoFile v;
    std::string error;
    ASSERT_TRUE(video_open(v, s, &error)) << error;
    ASSERT_TRUE(write_test_video(v, s, 2.0));
    VideoSummary summary;
    ASSERT_TRUE(video_close(v, &summary, &error)) << error;
    EXPECT_EQ(summary.frames, 60);
    expect_live_frames("live.mkv", 60, summary.repeated_behind);
    EXPECT_EQ(summary.sound_frames_lost, 0);
    EXPECT_NEAR(decoded_sound_seconds("live.mkv"), 2.0, 0.001);
}

// An encoder that cannot go on (held, as a stalled disk would hold it) holds no call back:
// pictures beyond the queue repeat the last one queued, sound beyond the ring becomes
// silence in its place, and the file keeps the frames' and the sound's times.
TEST_F(VideoFileTest, LiveQueueNeverWaitsForTheEncoder) {
    VideoSettings s = settings_for("held.mkv", 30, 8000, 1);
    s.lossless = true;
    s.live = true;
    VideoFile v;
    std::string error;
    ASSERT_TRUE(video_open(v, s, &error)) << error;
    video_hold_encoder(v, true);
    // 60 pictures and 6 s of sound: the ring holds 4 s.
    for (int f = 0; f < 60; ++f) {
        std::vector<uint32_t> p = test_picture(160, 120, f);
        ASSERT_TRUE(video_add_picture(v, p.data(), 160));
    }
    const std::vector<float> pcm = test_sound(8000, 1, 0, 48000);
    for (size_t at = 0; at < 48000; at += 800)
        ASSERT_TRUE(video_add_sound(v, pcm.data() + at, 800));
    VideoSummary summary;
    ASSERT_TRUE(video_close(v, &summary, &error)) << error;
    EXPECT_EQ(summary.frames, 60);
    EXPECT_EQ(summary.repeated_behind, 60 - 16);  // 16 pictures of 160 x 120 queued
    expect_live_frames("held.mkv", 60, summary.repeated_behind);
    EXPECT_EQ(summary.sound_frames_lost, 16000);
    EXPECT_DOUBLE_EQ(summary.sound_seconds_lost, 2.0);
    const std::string s32 = decoded("held.mkv", "a", "s32le");
    ASSERT_EQ(s32.size(), size_t(48000) * 4);
    size_t wrong = 0;
    for (size_t i = 0; i < 48000; ++i) {
        int32_t got = 0;
        std::memcpy(&got, s32.data() + i * 4, 4);
        const double want = i < 32000 ? double(pcm[i]) : 0.0;
        wrong += got != int32_t(std::lround(want * 2147483648.0));
    }
    EXPECT_EQ(wrong, 0u);
}

}  // namespace
