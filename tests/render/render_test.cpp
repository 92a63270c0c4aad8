// The render: vantori --play FILE --video OUT, the real binary on a short file made here
// (a tone that steps to a new bin every second, a click at 2.5 s), read back with FFmpeg's
// own programs.  A lossless render's pictures are those of the scripted host at the same
// moments of the same file; the click rises on the picture of its own time; a
// key changes the picture at its time; every fault ends before anything is written, or
// leaves a file that plays.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/control/startup.h"
#include "host/audio/sound_files.h"
#include "host/core/video_frame.h"
#include "host/scripted/scripted_host.h"
#include "pc/sound_card.h"
#include "pc/vga.h"
#include "tests/host_media/media_fixture.h"
#include "tests/render/render_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/in_temp_folder.h"
#include "tests/support/run_binary.h"

namespace {

using namespace std::chrono_literals;

constexpr int kRate = 44100;
constexpr double kSeconds = 4.0;
constexpr double kClickSeconds = 2.5;
constexpr int kFrameBytes = 672 * 512 * 3;

// Stereo 16-bit WAV (or format): second s holds a tone at the middle of bin 50 * (s + 1),
// and one sample at full scale stands at kClickSeconds.
void write_test_file(const std::string& path, double seconds, int format = SF_FORMAT_WAV) {
    const int frames = int(seconds * kRate);
    std::vector<float> samples(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const int second = i / kRate;
        const double hz = 50.0 * (second % 4 + 1) * kCardRate / 1024.0;
        const float v = float(0.4 * std::sin(2 * M_PI * hz * i / kRate));
        samples[size_t(i) * 2] = samples[size_t(i) * 2 + 1] = v;
    }
    const size_t click = size_t(kClickSeconds * kRate);
    if (click < size_t(frames))
        samples[click * 2] = samples[click * 2 + 1] = 1.0f;
    write_sound_file(path, kRate, 2, samples, format);
}

class Render : public RenderFolder {
  protected:
    void SetUp() override {
        RenderFolder::SetUp();
        if (IsSkipped())
            return;
        write_test_file(dir.file("steps.wav"), kSeconds);
    }

    BinaryRun render(std::vector<std::string> args) {
        args.insert(args.begin(), {"--play", "steps.wav"});
        return vantori(args);
    }

    // The frames of a lossless render at scale 1, as rgb24 pictures.
    std::vector<std::string> frames_of(const std::string& name) {
        const std::string raw = decoded(dir.file(name), "v", "rgb24");
        std::vector<std::string> frames;
        for (size_t at = 0; at + kFrameBytes <= raw.size(); at += kFrameBytes)
            frames.push_back(raw.substr(at, kFrameBytes));
        return frames;
    }
};

// The scripted host's pictures of the same file at the same moments: frames paced to the
// pictures of a display at fps from the moment the card starts to record, each taken as
// much later than its time as a render takes it.
std::vector<std::string> scripted_pictures(const std::string& file, int fps, int count) {
    std::string error;
    EXPECT_TRUE(player_open("vantori", file, false, &error)) << error;
    ScriptedHost host;
    std::vector<uint32_t> screen(size_t(pc::kVgaMaxWidth) * pc::kVgaMaxHeight);
    std::vector<std::string> pictures;
    bool started = false;
    int64_t start = 0;
    auto picture_at = [&](int64_t k) {
        return start + render_lead_ns(fps, pc::sb_recording_rate()) + k * 1000000000 / fps;
    };
    host.frame_period = [&] {
        return started ? std::max<int64_t>(0, picture_at(int64_t(pictures.size())) - pc::now_ns())
                       : 0;
    };
    host.on_keyboard_test = [&] {
        if (!started) {
            started = true;
            start = pc::now_ns() -
                    int64_t(pc::sb_samples_recorded()) * 1000000000 / pc::sb_recording_rate();
        }
        while (int(pictures.size()) < count &&
               picture_at(int64_t(pictures.size())) <= pc::now_ns()) {
            // The whole screen as the VGA shows it (the graphics screen fills the frame).
            int w = 0, h = 0;
            pc::vga_render(screen.data(), &w, &h, true);
            EXPECT_EQ(w * h * 3, kFrameBytes);
            std::string rgb(kFrameBytes, '\0');
            for (size_t i = 0; i < size_t(kFrameBytes / 3); ++i) {
                rgb[i * 3] = char(screen[i] >> 16);
                rgb[i * 3 + 1] = char(screen[i] >> 8);
                rgb[i * 3 + 2] = char(screen[i]);
            }
            pictures.push_back(rgb);
        }
        if (int(pictures.size()) == count)
            pc::request_break(0);
    };
    scripted_run(host, vantori_main);
    player_close();
    return pictures;
}

// The pixels of a frame in a box that differ from another frame's.
int differing(const std::string& a, const std::string& b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const size_t at = (size_t(y) * 672 + size_t(x)) * 3;
            n += a.compare(at, 3, b, at, 3) != 0;
        }
    }
    return n;
}

TEST_F(Render, LosslessFramesAreTheScriptedPicturesAtTheSameMoments) {
    BinaryRun r = render({"--video", "exact.mkv", "--lossless", "--scale", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "vantori: wrote exact.mkv: 0:04.0, 240 frames at 60 fps, " +
                         r.err.substr(r.err.rfind(", ") + 2));
    std::map<std::string, std::string> v =
        probe_stream(dir.file("exact.mkv"), "v", "codec_name,width,height,r_frame_rate");
    EXPECT_EQ(v["codec_name"], "ffv1");
    EXPECT_EQ(v["width"], "672");
    EXPECT_EQ(v["height"], "512");
    EXPECT_EQ(v["r_frame_rate"], "60/1");
    std::map<std::string, std::string> a =
        probe_stream(dir.file("exact.mkv"), "a", "codec_name,sample_rate,channels");
    EXPECT_EQ(a["codec_name"], "flac");
    EXPECT_EQ(a["sample_rate"], "44100");
    EXPECT_EQ(a["channels"], "2");
    EXPECT_NEAR(decoded_sound_seconds(dir.file("exact.mkv")), kSeconds, 0.02);

    const std::vector<std::string> frames = frames_of("exact.mkv");
    ASSERT_EQ(frames.size(), 240u);
    const std::vector<std::string> pictures =
        scripted_pictures(dir.file("steps.wav"), 60, int(frames.size()));
    ASSERT_EQ(pictures.size(), frames.size());
    int wrong = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        if (frames[k] != pictures[k] && ++wrong <= 3)
            ADD_FAILURE() << "frame " << k << " differs from the scripted picture";
    }
    EXPECT_EQ(wrong, 0);

    // The click at 2.5 s: high bins far from every tone rise on the picture of its time.
    const int click = int(kClickSeconds * 60);
    int first = -1;
    for (int k = click - 10; k < click + 10 && first < 0; ++k) {
        if (differing(frames[size_t(k)], frames[size_t(click - 12)], 400, 300, 640, 495) > 40)
            first = k;
    }
    EXPECT_EQ(first, click);
}

TEST_F(Render, MpFourAtTheRateSizeAndLengthAsked) {
    BinaryRun r = render({"--video", "steps.mp4", "--fps", "30"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line, not a terminal";
    std::map<std::string, std::string> v =
        probe_stream(dir.file("steps.mp4"), "v", "codec_name,width,height,r_frame_rate");
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["width"], "1344");
    EXPECT_EQ(v["height"], "1024");
    EXPECT_EQ(v["r_frame_rate"], "30/1");
    EXPECT_EQ(decoded_frames(dir.file("steps.mp4")), 120);
    std::map<std::string, std::string> a =
        probe_stream(dir.file("steps.mp4"), "a", "codec_name,sample_rate,channels");
    EXPECT_EQ(a["codec_name"], "aac");
    EXPECT_EQ(a["sample_rate"], "44100");
    EXPECT_EQ(a["channels"], "2");
    EXPECT_NEAR(decoded_sound_seconds(dir.file("steps.mp4")), kSeconds, 0.05);
}

// Whether the settings box (where F4's bar count shows) differs between pictures a and b.
bool box_changed(const std::vector<std::string>& frames, int a, int b) {
    return differing(frames[size_t(a)], frames[size_t(b)], 24, 185, 520, 250) > 0;
}

// The first picture from `from` on whose settings box differs from picture `from`'s; -1.
int first_box_change(const std::vector<std::string>& frames, int from, int to) {
    for (int k = from; k < to; ++k) {
        if (box_changed(frames, k, from))
            return k;
    }
    return -1;
}

// F4 (64 bars) at 1 s, the time of picture 60, is pressed when picture 60 is taken: the
// frame after it draws it, and picture 61 is the first to show it.
TEST_F(Render, AKeyChangesThePictureAtItsTime) {
    BinaryRun r = render({"--video", "keys.mkv", "--lossless", "--scale", "1", "--keys", "1:F4"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> frames = frames_of("keys.mkv");
    ASSERT_EQ(frames.size(), 240u);
    EXPECT_FALSE(box_changed(frames, 20, 59));
    EXPECT_EQ(first_box_change(frames, 20, 70), 61);
}

TEST_F(Render, FaultsEndBeforeAnythingIsWritten) {
    dir.write("taken.mp4", "keep me");
    dir.write("text.wav", "not a sound file at all");
    struct Case {
        std::vector<std::string> args;
        const char* err;  // the message's start, after "vantori: "
        const char* out;  // the file that must not be made
    } cases[] = {
        {{"--play", "missing.flac", "--video", "a.mp4"}, "cannot play missing.flac: ", "a.mp4"},
        {{"--play", "text.wav", "--video", "b.mp4"}, "cannot play text.wav: ", "b.mp4"},
        {{"--play", "steps.wav", "--video", "taken.mp4"},
         "taken.mp4 exists already: not overwritten",
         nullptr},
        {{"--play", "steps.wav", "--video", "c.avi"},
         "c.avi: unknown kind of video file; known: .mp4 (H.264 + AAC), .mkv (H.264 + Opus), "
         ".webm (VP9 + Opus)",
         "c.avi"},
        {{"--play", "steps.wav", "--video", "d.mp4", "--lossless"}, "d.mp4: ", "d.mp4"},
        {{"--play", "steps.wav", "--video", "e.mp4", "--keys", "1:F9"},
         "option '--keys': ",
         "e.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[3]);
        BinaryRun r = run_binary(binary_path("vantori"), dir.path, c.args,
                                 {"DISPLAY", "WAYLAND_DISPLAY"}, 30);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.rfind(std::string("vantori: ") + c.err, 0), 0u) << r.err;
        if (c.out != nullptr) {
            EXPECT_FALSE(dir.exists(c.out));
        }
    }
    EXPECT_EQ(dir.read("taken.mp4"), "keep me");
}

// Without its video plugin (a binary alone in a folder) the analyzer refuses the video
// before anything starts and says why.
TEST_F(Render, WithoutItsPluginTheVideoIsRefused) {
    dir.write("vantori", run_command("cat " + shell_quoted(binary_path("vantori"))));
    ASSERT_EQ(chmod(dir.file("vantori").c_str(), 0755), 0);
    BinaryRun r =
        run_binary(dir.file("vantori"), dir.path, {"--play", "steps.wav", "--video", "alone.mp4"},
                   {"DISPLAY", "WAYLAND_DISPLAY"}, 30);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("vantori: cannot write alone.mp4: the video library cannot be loaded", 0),
              0u)
        << r.err;
    EXPECT_FALSE(dir.exists("alone.mp4"));
}

// A render in a child of its own, which a test can limit or signal.
int start_render(const std::string& folder, const std::vector<std::string>& args,
                 unsigned long size_limit = 0) {
    const std::string vantori = binary_path("vantori");
    return start_child([=] {
        if (chdir(folder.c_str()) != 0)
            return 127;
        if (size_limit > 0)
            limit_file_size(size_limit);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        std::vector<char*> argv{const_cast<char*>(vantori.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        return 127;
    });
}

// A write that fails (the file-size limit) ends with status 1 and a file that plays to its
// last whole second without a fault.
TEST_F(Render, AFailedWriteEndsWithStatus1AndAFileThatPlays) {
    write_test_file(dir.file("long.wav"), 20);
    for (const char* name : {"limited.mkv", "limited.mp4", "limited.webm"}) {
        SCOPED_TRACE(name);
        const int pid = start_render(dir.path, {"--play", "long.wav", "--video", name}, 400000);
        EXPECT_EQ(wait_child(pid), 1);
        EXPECT_GT(decoded_frames(dir.file(name)), 30) << "what was written plays";
        EXPECT_EQ(decode_errors(dir.file(name)), "") << "cut back to its last whole second";
    }
}

// Ctrl-C, SIGTERM and SIGHUP end the render through the analyzer's exit sequence with
// 128 + the signal and a finished file; after a kill -9 the file still plays.
TEST_F(Render, SignalsFinishTheFileAndAKilledOneStillPlays) {
    write_test_file(dir.file("long.wav"), 120);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        for (const char* kind : {".mkv", ".mp4"}) {
            const std::string name = "signal" + std::to_string(sig) + kind;
            SCOPED_TRACE(name);
            const int pid = start_render(dir.path, {"--play", "long.wav", "--video", name});
            // Until a few seconds are in the file (however busy the machine is).
            for (int i = 0; i < 200 && (!dir.exists(name) ||
                                        std::filesystem::file_size(dir.file(name)) < 500000);
                 ++i)
                std::this_thread::sleep_for(50ms);
            kill(pid, sig);
            EXPECT_EQ(wait_child(pid), 128 + sig);
            const int frames = decoded_frames(dir.file(name));
            EXPECT_GT(frames, 60) << "a second or more plays";
            if (sig != SIGKILL) {
                std::map<std::string, std::string> f =
                    probe_stream(dir.file(name), "v", "codec_name");
                EXPECT_EQ(f["codec_name"], "h264");
                const std::string duration = run_command(
                    "ffprobe -v error -show_entries format=duration -of "
                    "default=nw=1:nk=1 " +
                    shell_quoted(dir.file(name)));
                const double length = std::atof(duration.c_str());
                EXPECT_NEAR(length, frames / 60.0, 0.2) << "the file knows its length";
            }
        }
    }
}

// On a terminal the progress goes over itself on one line of standard error.
TEST_F(Render, OnATerminalTheProgressIsOneLineWrittenOverItself) {
    const std::string out = run_command(
        "cd " + shell_quoted(dir.path) + " && script -qec " +
        shell_quoted("env -u DISPLAY -u WAYLAND_DISPLAY " + shell_quoted(binary_path("vantori")) +
                     " --play steps.wav --video tty.mp4 --scale 1") +
        " /dev/null");
    EXPECT_NE(out.find("\rvantori: "), std::string::npos) << out;
    EXPECT_NE(out.find("x real time"), std::string::npos) << out;
    EXPECT_NE(out.find("100% 0:04 of 0:04"), std::string::npos) << out;
    EXPECT_NE(out.find("vantori: wrote tty.mp4: 0:04.0, 240 frames at 60 fps"), std::string::npos)
        << out;
}

// A FLAC whose header gives 1 s of its 4: all 4 are rendered, the key at 2 s is pressed, the
// one past the sound's real end is said with that end, and the progress line neither stops
// at the header's length nor says 100% before the end.
TEST_F(Render, TheLengthInTheHeaderIsAPromiseNotAFact) {
    write_test_file(dir.file("short.flac"), kSeconds, SF_FORMAT_FLAC);
    std::string bytes = dir.read("short.flac");
    // STREAMINFO's sample count: the low 36 bits of the file's bytes 18 to 25.
    uint64_t fields = 0;
    for (int i = 18; i < 26; ++i)
        fields = fields << 8 | uint8_t(bytes[size_t(i)]);
    ASSERT_EQ(fields & 0xFFFFFFFFFull, uint64_t(kSeconds * kRate)) << "a FLAC as expected";
    fields = (fields & ~0xFFFFFFFFFull) | uint64_t(kRate);
    for (int i = 25; i >= 18; --i, fields >>= 8)
        bytes[size_t(i)] = char(fields & 0xFF);
    dir.write("short.flac", bytes);

    const std::string out = run_command(
        "cd " + shell_quoted(dir.path) + " && script -qec " +
        shell_quoted("env -u DISPLAY -u WAYLAND_DISPLAY " + shell_quoted(binary_path("vantori")) +
                     " --play short.flac --video short.mkv --lossless --scale 1 --keys 2:F4,9:F1;"
                     " echo status $?") +
        " /dev/null");
    EXPECT_NE(out.find("status 0"), std::string::npos) << out;
    EXPECT_NE(out.find("vantori: option '--keys': item 2 at 0:09.0 is past the end of short.flac "
                       "(0:04.0): it is not pressed"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("item 1"), std::string::npos) << out;
    EXPECT_NE(out.find("vantori: wrote short.mkv: 0:04.0, 240 frames"), std::string::npos) << out;
    EXPECT_NE(out.find("100% 0:04 of 0:04"), std::string::npos) << out;
    for (size_t at = out.find("% "); at != std::string::npos; at = out.find("% ", at + 1)) {
        const std::string line = out.substr(at + 2, out.find(',', at) - at - 2);
        EXPECT_TRUE(line == "0:00 of 0:01" || line == "0:01 of 0:01" || line == "0:04 of 0:04")
            << line;
    }
    const std::vector<std::string> frames = frames_of("short.mkv");
    ASSERT_EQ(frames.size(), 240u);
    EXPECT_EQ(first_box_change(frames, 100, 140), 121);
}

}  // namespace
