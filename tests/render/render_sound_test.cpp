// The render's sound: in step with the pictures in every kind of file and at every rate,
// read from the formats users have (made here by ffmpeg), and honest about files that break
// off or do not decode; what a render says and does not say at its end.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/host_media/media_fixture.h"
#include "tests/render/render_fixture.h"
#include "tests/support/run_binary.h"

namespace {

constexpr int kRate = 44100;
constexpr int kWidth = 672, kHeight = 512;

// The lines of a text.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// What a video file holds, decoded: the pictures in grey with their times, the sound mixed
// to mono with the time of its first sample.
struct Decoded {
    double picture_start = -1, sound_stream_start = -1;  // the streams' start times
    std::vector<double> times;
    std::vector<std::string> pictures;
    double sound_start = 0;
    int rate = 0;
    std::vector<float> sound;
};

Decoded decode(const std::string& path) {
    Decoded d;
    const std::string q = shell_quoted(path);
    // The pictures' stamps, from their packets (no picture waits for a later one: no
    // reordering).
    const std::string stamps = run_command(
        "ffprobe -v error -select_streams v -show_packets -show_entries packet=pts_time -of "
        "compact " +
        q);
    for (size_t at = stamps.find("pts_time="); at != std::string::npos;
         at = stamps.find("pts_time=", at + 1))
        d.times.push_back(std::atof(stamps.c_str() + at + 9));
    std::sort(d.times.begin(), d.times.end());
    const std::string grey = run_command("ffmpeg -v error -i " + q +
                                         " -map 0:v -fps_mode passthrough -f rawvideo "
                                         "-pix_fmt gray -");
    const size_t size = size_t(kWidth) * kHeight;
    for (size_t at = 0; at + size <= grey.size(); at += size)
        d.pictures.push_back(grey.substr(at, size));
    d.sound_start = std::atof(run_command("ffprobe -v error -select_streams a -show_frames "
                                          "-read_intervals %+#1 -show_entries frame=pts_time "
                                          "-of default=nw=1:nk=1 " +
                                          q)
                                  .c_str());
    const std::string streams = run_command(
        "ffprobe -v error -show_entries stream=codec_type,start_time,sample_rate -of "
        "compact=nk=1:p=0 " +
        q);
    // "video|START" and "audio|RATE|START".
    for (const std::string& line : lines_of(streams)) {
        const size_t bar = line.rfind('|');
        if (line.rfind("video|", 0) == 0) {
            d.picture_start = std::atof(line.c_str() + bar + 1);
        } else if (line.rfind("audio|", 0) == 0) {
            d.rate = std::atoi(line.c_str() + 6);
            d.sound_stream_start = std::atof(line.c_str() + bar + 1);
        }
    }
    const std::string raw = decoded(path, "a", "f32le");
    d.sound.resize(raw.size() / sizeof(float));
    std::memcpy(d.sound.data(), raw.data(), d.sound.size() * sizeof(float));
    return d;
}

// The pictures of a video file, counted by their packets (without decoding them).
int picture_count(const std::string& path) {
    return std::atoi(run_command("ffprobe -v error -count_packets -select_streams v "
                                 "-show_entries stream=nb_read_packets -of csv=p=0 " +
                                 shell_quoted(path))
                         .c_str());
}

// The time of the first sample at t - 20 ms or later louder than level.
double onset_in(const Decoded& d, double t, float level) {
    for (size_t i = size_t(std::max(0.0, (t - 0.02 - d.sound_start) * d.rate)); i < d.sound.size();
         ++i) {
        if (std::fabs(d.sound[i]) > level)
            return d.sound_start + double(i) / d.rate;
    }
    return -1;
}

// The time of the first picture from t - 100 ms on that differs from the picture 150 ms
// before t in more than a few pixels by more than a coder's noise.
double first_change(const Decoded& d, double t) {
    size_t base = 0;
    for (size_t k = 0; k < d.times.size() && d.times[k] <= t - 0.15; ++k)
        base = k;
    for (size_t k = 0; k < d.times.size(); ++k) {
        if (d.times[k] < t - 0.1)
            continue;
        int differ = 0;
        for (size_t i = 0; i < d.pictures[k].size(); ++i)
            differ +=
                std::abs(int(uint8_t(d.pictures[k][i])) - int(uint8_t(d.pictures[base][i]))) > 40;
        if (differ > 50)
            return d.times[k];
    }
    return -1;
}

// Silence with bursts of a 2 kHz tone (at half of full scale, from its peak) 60 ms long at
// the onsets: 16-bit mono.
std::vector<float> bursts(double seconds, const std::vector<double>& onsets) {
    std::vector<float> s(size_t(seconds * kRate), 0.0f);
    for (double t : onsets) {
        const size_t first = size_t(std::lround(t * kRate));
        for (size_t i = 0; i < size_t(0.06 * kRate) && first + i < s.size(); ++i)
            s[first + i] =
                float(std::lround(16384 * std::cos(2 * M_PI * 2000 * double(i) / kRate))) / 32768;
    }
    return s;
}

using RenderSound = RenderFolder;

// A kind of video file, and the pictures a second it is tried at.
struct InStepKind {
    const char* name;
    const char* option;  // with --video, or null
    std::vector<int> rates;
};

const InStepKind kInStepKinds[] = {
    {"exact.mkv", "--lossless", {60, 30, 24}},
    {"h264.mp4", nullptr, {60, 30, 24}},
    {"vp9.webm", nullptr, {60, 30, 24}},
    {"h264.mkv", nullptr, {60}},  // Matroska and H.264 as above
};

// The parameter: a kind's name.
class RenderInStep : public RenderFolder, public ::testing::WithParamInterface<const char*> {};

// An onset first changes the picture nearest to its time in the file's own sound track:
// within half a picture's time of it (Matroska's stamps are whole milliseconds), at 60, 30
// and 24 pictures a second and in every kind of file; both streams start at 0 (the sound's
// priming marked before it); the lossless track is the file's samples exactly.
TEST_P(RenderInStep, AnOnsetShowsOnThePictureNearestToIt) {
    const InStepKind& kind =
        *std::find_if(std::begin(kInStepKinds), std::end(kInStepKinds),
                      [](const InStepKind& k) { return std::string(k.name) == GetParam(); });
    // 1.0083 s lies half way between two pictures at 60 a second.
    const std::vector<double> onsets{0.4, 1.0083, 1.5};
    write_sound_file(dir.file("bursts.wav"), kRate, 1, bursts(1.9, onsets), SF_FORMAT_WAV);
    for (int fps : kind.rates) {
        const std::string out = std::to_string(fps) + kind.name;
        SCOPED_TRACE(out);
        std::vector<std::string> args{"--play",  "bursts.wav", "--video", out,
                                      "--scale", "1",          "--fps",   std::to_string(fps)};
        if (kind.option != nullptr)
            args.emplace_back(kind.option);
        BinaryRun r = vantori(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Decoded d = decode(dir.file(out));
        EXPECT_EQ(d.picture_start, 0.0);
        EXPECT_LE(d.sound_stream_start, 0.0) << "the priming, if any, lies before 0";
        EXPECT_GT(d.sound_stream_start, -0.03);
        ASSERT_FALSE(d.pictures.empty());
        ASSERT_EQ(d.pictures.size(), d.times.size());
        const double half = 0.5 / fps + 0.0006;
        for (double t : onsets) {
            const double heard = onset_in(d, t, 0.1f);
            const double seen = first_change(d, t);
            EXPECT_NEAR(heard, t, 0.002) << "the onset at " << t << " in the track";
            EXPECT_NEAR(seen, heard, half) << "the onset at " << t;
        }
    }
    if (kind.option == nullptr)
        return;
    // The file's own 16-bit samples.
    SF_INFO info{};
    SNDFILE* f = sf_open(dir.file("bursts.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    std::vector<short> samples(size_t(info.frames));
    ASSERT_EQ(sf_readf_short(f, samples.data(), info.frames), info.frames);
    sf_close(f);
    const std::string raw = decoded(dir.file("60" + std::string(kind.name)), "a", "s32le");
    ASSERT_EQ(raw.size(), samples.size() * 4);
    int wrong = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        int32_t v = 0;
        std::memcpy(&v, raw.data() + i * 4, 4);
        wrong += v != int32_t(samples[i]) * 65536;
    }
    EXPECT_EQ(wrong, 0) << "the lossless track holds the file's samples";
}

INSTANTIATE_TEST_SUITE_P(EveryKind, RenderInStep,
                         ::testing::Values("exact.mkv", "h264.mp4", "vp9.webm", "h264.mkv"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name[name.find('.')] = '_';
                             return name;
                         });

// The lines of a run's standard error that start with start.
std::vector<std::string> lines_starting(const std::string& err, const std::string& start) {
    std::vector<std::string> lines;
    for (const std::string& line : lines_of(err)) {
        if (line.rfind(start, 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

// A FLAC cut in half, one with 20 kB of garbage in its middle and an MP3 with a broken
// frame: what can be read is rendered, the place where the sound breaks off or skips is
// said with its time, the video ends where the sound does (a picture longer at most), the
// file plays, and the status is 1.
TEST_F(RenderSound, ASoundFileThatBreaksOffIsSaidAndTheVideoEndsWithIt) {
    std::vector<float> tone(size_t(4 * kRate) * 2);
    for (size_t i = 0; i < tone.size() / 2; ++i)
        tone[2 * i] = tone[2 * i + 1] = float(0.4 * std::sin(2 * M_PI * 1000 * double(i) / kRate));
    write_sound_file(dir.file("cut.flac"), kRate, 2, tone, SF_FORMAT_FLAC);
    dir.write("mid.flac", dir.read("cut.flac"));
    const std::string whole = dir.read("cut.flac");
    dir.write("cut.flac", whole.substr(0, whole.size() / 2));
    damage_middle(dir.file("mid.flac"), 20000, 12345);
    make_with_ffmpeg(dir.file("broken.mp3"), "-f lavfi -i sine=f=1000:d=4 -ac 2 -b:a 128k");
    damage_middle(dir.file("broken.mp3"), 1000, 12345);
    struct Case {
        const char* file;
        std::vector<std::string> said;  // what is said, one of these (text_matches)
        double from, to;                // the sound's length
    } cases[] = {
        {"cut.flac",
         {"vantori: cut.flac breaks off at 0:0#.# (*); the video ends there",
          "vantori: cut.flac ends at 0:0#.#, short of the 0:04.0 its header gives; the video "
          "ends there"},
         1.3,
         2.2},
        {"mid.flac",
         {"vantori: mid.flac: 0:0#.# to 0:0#.# does not decode (*): silence in its place"},
         3.9,
         4.1},
        {"broken.mp3",
         {"vantori: broken.mp3: 0:0#.# to 0:0#.# does not decode (*): silence in its place",
          "vantori: broken.mp3: a piece of * ms at 0:0#.# does not decode (*): silence in its "
          "place",
          "vantori: broken.mp3: a piece at 0:0#.# does not decode (*) and is left out"},
         3.8,
         4.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string out = std::string(c.file) + ".mkv";
        BinaryRun r = vantori(
            {"--play", c.file, "--video", out, "--lossless", "--scale", "1", "--fps", "24"});
        EXPECT_EQ(r.status, 1) << r.err;
        const std::vector<std::string> said =
            lines_starting(r.err, std::string("vantori: ") + c.file);
        ASSERT_EQ(said.size(), 1u) << r.err;
        EXPECT_TRUE(std::any_of(c.said.begin(), c.said.end(), [&](const std::string& pattern) {
            return text_matches(said[0], pattern);
        })) << said[0];
        EXPECT_EQ(lines_starting(r.err, "vantori: wrote " + out).size(), 1u) << r.err;
        const double sound = decoded_sound_seconds(dir.file(out));
        const double video = picture_count(dir.file(out)) / 24.0;
        EXPECT_GE(sound, c.from);
        EXPECT_LE(sound, c.to);
        EXPECT_GE(video, sound - 0.001);
        EXPECT_LE(video, sound + 1 / 24.0) << "at most a picture longer than the sound";
        EXPECT_EQ(
            run_command("ffmpeg -v error -i " + shell_quoted(dir.file(out)) + " -f null - 2>&1"),
            "")
            << "the file plays";
    }
    // Names anyone may choose are said without their control characters, which would be
    // commands to the terminal.
    dir.write("cut\033[2J.flac", dir.read("cut.flac"));
    BinaryRun r = vantori({"--play", "cut\033[2J.flac", "--video", "out\007.mkv", "--lossless",
                           "--scale", "1", "--fps", "24"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(lines_starting(r.err, "vantori: cut?[2J.flac ").size(), 1u) << r.err;
    EXPECT_EQ(lines_starting(r.err, "vantori: wrote out?.mkv").size(), 1u) << r.err;
    EXPECT_EQ(r.err.find_first_of("\033\007"), std::string::npos) << r.err;
}

// What users have: MP3, AAC in .m4a, Opus, Ogg Vorbis and the sound track of a video file,
// each rendered with its own rate and channels, and read by the line input as well (what
// the card records holds the tone).
TEST_F(RenderSound, TheFormatsUsersHaveAreRenderedAndPlayed) {
    const std::string tone = "-f lavfi -i sine=f=1000:d=1.5,volume=4 ";
    struct Case {
        const char* file;
        std::string options;
        const char* rate;
        const char* channels;
    } cases[] = {
        {"tone.mp3", tone + "-ac 2", "44100", "2"},
        {"tone.m4a", tone + "-ac 2 -c:a aac", "44100", "2"},
        {"tone.opus", tone + "-ac 2 -c:a libopus", "48000", "2"},
        {"tone.ogg", tone + "-ac 2 -c:a libvorbis", "44100", "2"},
        {"clip.mp4", tone + "-f lavfi -i testsrc=d=1.5:s=160x120 -c:v libx264 -c:a aac", "44100",
         "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        make_with_ffmpeg(dir.file(c.file), c.options);
        const std::string out = std::string(c.file) + ".mkv";
        const std::string card = std::string(c.file) + ".wav";
        BinaryRun r = vantori({"--play", c.file, "--video", out, "--lossless", "--scale", "1",
                               "--fps", "24", "--record", card});
        ASSERT_EQ(r.status, 0) << r.err;
        std::map<std::string, std::string> a =
            probe_stream(dir.file(out), "a", "sample_rate,channels");
        EXPECT_EQ(a["sample_rate"], c.rate);
        EXPECT_EQ(a["channels"], c.channels);
        EXPECT_NEAR(decoded_sound_seconds(dir.file(out)), 1.5, 0.05);
        // The card's recording: unsigned 8-bit samples after a 44-byte header.
        const std::string recorded = dir.read(card);
        size_t loud = 0;
        for (size_t i = 44; i < recorded.size(); ++i)
            loud += std::abs(int(uint8_t(recorded[i])) - 128) > 4;
        EXPECT_GT(loud, size_t(kCardRate / 2)) << "the tone reaches the card";
    }
}

// A render says what it wrote, when it wrote a file, and nothing of the line input's end
// (its own end); a key of --keys past the file's end is said.  Where the analyzer ends
// before anything is written (no CONFIG.OSC, a corrupted one), only the analyzer speaks and
// its status stands.
TEST_F(RenderSound, ARenderSaysWhatItWroteAndWhatItCouldNotDo) {
    write_sound_file(dir.file("odd.wav"), kRate, 1, bursts(2.51, {1.0}), SF_FORMAT_WAV);
    BinaryRun r = vantori({"--play", "odd.wav", "--video", "odd.mp4", "--scale", "1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "vantori: wrote odd.mp4: 0:02.5, 151 frames at 60 fps, " +
                         r.err.substr(r.err.rfind(", ") + 2));

    r = vantori(
        {"--play", "odd.wav", "--video", "keys.mp4", "--scale", "1", "--keys", "1:F4,2.5:F2,9:F1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lines_starting(r.err, "vantori: option '--keys'"),
              std::vector<std::string>{"vantori: option '--keys': item 3 at 0:09.0 is past the "
                                       "end of odd.wav (0:02.5): it is not pressed"});

    std::string corrupted = config_file();
    corrupted[4] = char(corrupted[4] ^ 1);  // the DMA channel, which the checksum covers
    for (const std::string& config : {std::string(), corrupted}) {
        SCOPED_TRACE(config.empty() ? "no CONFIG.OSC" : "a corrupted CONFIG.OSC");
        if (config.empty())
            ASSERT_EQ(std::remove(dir.file("CONFIG.OSC").c_str()), 0);
        else
            dir.write("CONFIG.OSC", config);
        r = vantori({"--play", "odd.wav", "--video", "none.mp4", "--scale", "1"});
        EXPECT_EQ(r.status, config.empty() ? 2 : 4) << r.err;
        EXPECT_EQ(r.err.find("wrote"), std::string::npos) << r.err;
        EXPECT_FALSE(dir.exists("none.mp4"));
    }
}

}  // namespace
