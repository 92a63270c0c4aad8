// The sound files' decoder: the formats users have, made here by ffmpeg, read whole at
// their own rate and channels; what is not sound refused by kind; damage said where it is,
// with the file's time kept across a skipped piece; a file read again from its start.
#include "host/media/sound_decoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/host_media/media_fixture.h"
#include "tests/support/in_temp_folder.h"
#include "tests/support/run_binary.h"

namespace {

struct Read {
    SoundInfo info;
    int64_t frames = 0;
    std::vector<SoundFault> faults;
};

// Everything d gives, in pieces of 1000 frames.
Read read_all(SoundDecoder* d, const SoundInfo& info) {
    Read r;
    r.info = info;
    std::vector<float> piece(size_t(1000) * size_t(info.channels));
    for (size_t n; (n = sound_decoder_read(d, piece.data(), 1000)) > 0;)
        r.frames += int64_t(n);
    SoundFault f;
    while (sound_decoder_fault(d, &f))
        r.faults.push_back(f);
    return r;
}

class SoundDecoderTest : public InTempFolder {
  protected:
    void SetUp() override {
        InTempFolder::SetUp();
        if (std::system("ffmpeg -version >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "ffmpeg is not installed";
    }
    void make(const std::string& name, const std::string& options) {
        make_with_ffmpeg(dir.file(name), options);
    }
    // Everything the decoder gives of a file of the folder (nothing, and a failure, when it
    // does not open it).
    Read read_file(const std::string& name) {
        SoundInfo info;
        SoundOpenFault fault = SoundOpenFault::none;
        std::string reason;
        SoundDecoder* d = sound_decoder_open(dir.file(name).c_str(), &info, &fault, &reason);
        if (d == nullptr) {
            ADD_FAILURE() << name << " does not open: " << reason;
            return Read{};
        }
        Read r = read_all(d, info);
        sound_decoder_close(d);
        return r;
    }
};

const char* const kTone = "-f lavfi -i sine=f=440:d=2 ";

TEST_F(SoundDecoderTest, TheFormatsUsersHaveAreReadWhole) {
    struct Case {
        const char* file;
        std::string options;
        int rate, channels;
    } cases[] = {
        {"a.wav", std::string(kTone) + "-ac 2", 44100, 2},
        {"a.flac", std::string(kTone) + "-ac 1", 44100, 1},
        {"a.mp3", std::string(kTone) + "-ac 2 -ar 48000", 48000, 2},
        {"a.m4a", std::string(kTone) + "-ac 2 -c:a aac", 44100, 2},
        {"a.opus", std::string(kTone) + "-ac 2 -c:a libopus", 48000, 2},
        {"a.ogg", std::string(kTone) + "-ac 1 -c:a libvorbis", 44100, 1},
        {"a.mkv", std::string(kTone) + "-f lavfi -i testsrc=d=2:s=64x48 -ac 6 -c:a flac", 44100, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        make(c.file, c.options);
        SoundInfo info;
        SoundOpenFault fault = SoundOpenFault::none;
        std::string reason;
        SoundDecoder* d = sound_decoder_open(dir.file(c.file).c_str(), &info, &fault, &reason);
        ASSERT_NE(d, nullptr) << reason;
        EXPECT_EQ(info.rate, c.rate);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_NEAR(double(info.frames) / c.rate, 2.0, 0.05) << "the header's length";
        const Read r = read_all(d, info);
        EXPECT_NEAR(double(r.frames) / c.rate, 2.0, 0.03);
        EXPECT_TRUE(r.faults.empty()) << r.faults[0].reason;
        // Again from the start.
        ASSERT_TRUE(sound_decoder_rewind(d));
        EXPECT_EQ(read_all(d, info).frames, r.frames);
        sound_decoder_close(d);
    }
}

// Every place of old in a file's bytes made new (as long).
void replace_all(TempDir& dir, const std::string& name, const std::string& old,
                 const std::string& now) {
    std::string bytes = dir.read(name);
    for (size_t at = bytes.find(old); at != std::string::npos; at = bytes.find(old, at))
        bytes.replace(at, old.size(), now);
    dir.write(name, bytes);
}

TEST_F(SoundDecoderTest, WhatIsNotSoundIsRefusedByKind) {
    dir.write("text.wav", "not a sound file at all, just text");
    make("picture.png", "-f lavfi -i testsrc=s=64x48 -frames:v 1");
    make("silent.mp4", "-f lavfi -i testsrc=d=1:s=64x48");
    // MPEG-H 3D Audio, which FFmpeg's libraries know by name but have no decoder for: an
    // AAC track renamed ("mhm1"), its AAC configuration hidden in a free box.
    make("mpegh.m4a", std::string(kTone) + "-c:a aac");
    replace_all(dir, "mpegh.m4a", "mp4a", "mhm1");
    replace_all(dir, "mpegh.m4a", "esds", "free");
    const bool mpegh_decodes =
        run_command("ffmpeg -hide_banner -decoders 2>/dev/null").find(" mpegh") !=
        std::string::npos;
    struct Case {
        const char* file;
        SoundOpenFault fault;
        const char* reason;  // or null
    } cases[] = {
        {"text.wav", SoundOpenFault::unknown_kind, nullptr},
        {"picture.png", SoundOpenFault::no_sound, nullptr},
        {"silent.mp4", SoundOpenFault::no_sound, nullptr},
        {"missing.wav", SoundOpenFault::system, nullptr},
        {"mpegh.m4a", SoundOpenFault::undecodable,
         "no decoder for MPEG-H 3D Audio in the FFmpeg libraries here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (std::string(c.file) == "mpegh.m4a" && mpegh_decodes)
            continue;  // a build of the libraries with a decoder for it
        SoundInfo info;
        SoundOpenFault fault = SoundOpenFault::none;
        std::string reason;
        EXPECT_EQ(sound_decoder_open(dir.file(c.file).c_str(), &info, &fault, &reason), nullptr);
        EXPECT_EQ(fault, c.fault) << reason;
        if (c.reason != nullptr) {
            EXPECT_EQ(reason, c.reason);
        }
    }
}

// A FLAC with garbage in its middle keeps its length (the skipped piece is silence, as long
// as the stamps after it say); one cut in half ends there, short of its header; an MP3 with
// a broken frame skips it.
TEST_F(SoundDecoderTest, DamageIsSaidWhereItIs) {
    make("whole.flac", std::string(kTone) + "-ac 2");
    const std::string whole = dir.read("whole.flac");
    dir.write("cut.flac", whole.substr(0, whole.size() / 2));
    dir.write("mid.flac", whole);
    damage_middle(dir.file("mid.flac"), 4000, 7);
    make("broken.mp3", std::string(kTone) + "-ac 2 -b:a 128k");
    damage_middle(dir.file("broken.mp3"), 600, 7);
    // Cut where a frame starts (its sync code): every frame before decodes, and the file
    // ends short of its header's length.
    dir.write("short.flac", whole.substr(0, whole.find("\xFF\xF8", whole.size() / 2)));
    struct Case {
        const char* file;
        SoundFaultKind kind;
        double from, to;  // where the fault is, in seconds
        double length;    // of what is read, at least
        bool silence;     // the skipped piece's time is silence
    } cases[] = {
        {"mid.flac", SoundFaultKind::skipped, 0.5, 1.5, 1.99, true},
        {"cut.flac", SoundFaultKind::cut, 0.5, 1.5, 0.5, false},
        {"broken.mp3", SoundFaultKind::skipped, 0.5, 1.5, 1.9, false},
        {"short.flac", SoundFaultKind::cut, 0.5, 1.5, 0.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Read r = read_file(c.file);
        const SoundInfo& info = r.info;
        ASSERT_FALSE(r.faults.empty());
        const SoundFault& f = r.faults[0];
        // A cut file's last piece may fail to decode: it breaks off there instead.
        if (c.kind == SoundFaultKind::cut && f.kind == SoundFaultKind::stopped)
            EXPECT_FALSE(f.reason.empty());
        else
            EXPECT_EQ(f.kind, c.kind) << f.reason;
        EXPECT_GE(double(f.at) / info.rate, c.from);
        EXPECT_LE(double(f.at) / info.rate, c.to);
        EXPECT_GE(double(r.frames) / info.rate, c.length);
        if (c.silence) {
            EXPECT_GT(f.frames, info.rate / 20);
        }
        if (f.kind != SoundFaultKind::skipped) {
            EXPECT_EQ(f.at, r.frames) << "the sound ends where it breaks off";
        }
        // Each pass of a loop reads the same and says its own faults, as the first did.
        SoundInfo looped;
        SoundOpenFault open_fault = SoundOpenFault::none;
        std::string reason;
        SoundDecoder* d =
            sound_decoder_open(dir.file(c.file).c_str(), &looped, &open_fault, &reason);
        ASSERT_NE(d, nullptr) << reason;
        for (int pass = 0; pass < 3; ++pass) {
            SCOPED_TRACE("pass " + std::to_string(pass + 1));
            if (pass > 0) {
                ASSERT_TRUE(sound_decoder_rewind(d));
            }
            const Read again = read_all(d, looped);
            EXPECT_EQ(again.frames, r.frames);
            ASSERT_EQ(again.faults.size(), r.faults.size());
            EXPECT_EQ(again.faults[0].kind, f.kind);
            EXPECT_EQ(again.faults[0].at, f.at);
        }
        sound_decoder_close(d);
    }
}

// What is not damage is not said, and the time of what is keeps its place:
//   - a WAV cut after its 2nd second, on a frame: the demuxer marks its last read, cut
//     short, as damaged; it is the file's sound, read to its last frame;
//   - two MP3 files joined with cat: the second's ID3 tag holds no sound and no time;
//   - a FLAC whose first frame is damaged: its time is silence from the stream's start,
//     and the rest keeps its place;
//   - an MP3 of varying rate without a header of its length (silence, then noise): the
//     length the library guesses from its first frames' rate is no promise.
TEST_F(SoundDecoderTest, WhatIsNotDamageIsNotSaidAndDamageKeepsTheFilesTime) {
    make("long.wav", "-f lavfi -i sine=f=440:d=4 -ac 2");
    const std::string wav = dir.read("long.wav");
    const size_t data = wav.find("data") + 8;
    dir.write("cut.wav", wav.substr(0, data + 2 * 44100 * 4));
    make("one.mp3", "-f lavfi -i sine=f=440:d=1 -ac 2");
    make("two.mp3", "-f lavfi -i sine=f=660:d=1 -ac 2");
    dir.write("joined.mp3", dir.read("one.mp3") + dir.read("two.mp3"));
    make("first.flac", std::string(kTone) + "-ac 1");
    std::string flac = dir.read("first.flac");
    size_t frame = 4;  // past "fLaC" and each metadata block: the first frame
    for (bool last = false; !last;
         frame += 4 + ((size_t(uint8_t(flac[frame + 1])) << 16) |
                       (size_t(uint8_t(flac[frame + 2])) << 8) | size_t(uint8_t(flac[frame + 3]))))
        last = (uint8_t(flac[frame]) & 0x80) != 0;
    ASSERT_EQ(uint8_t(flac[frame]), 0xFF) << "a frame's sync";
    for (size_t i = frame + 20; i < frame + 120; ++i)
        flac[i] = char(flac[i] ^ 0x5A);
    dir.write("first.flac", flac);
    make("vbr.mp3",
         "-f lavfi -i anullsrc=r=44100:cl=stereo:d=2 -f lavfi -i "
         "anoisesrc=r=44100:d=2:a=0.5 -filter_complex [0][1]concat=n=2:v=0:a=1 "
         "-ac 2 -c:a libmp3lame -q:a 2 -write_xing 0");
    // What FFmpeg's own program decodes of the joined files (it drops the tag).
    const int64_t joined_frames =
        int64_t(decoded(dir.file("joined.mp3"), "a", "f32le", 2).size() / 8);
    const int64_t vbr_frames = int64_t(decoded(dir.file("vbr.mp3"), "a", "f32le", 2).size() / 8);

    struct Case {
        const char* file;
        int64_t frames;
        int64_t skipped;  // the silence in place of a damaged start; 0: no fault at all
    } cases[] = {
        {"cut.wav", 2 * 44100, 0},
        {"joined.mp3", joined_frames, 0},
        {"first.flac", 2 * 44100, 4608},
        {"vbr.mp3", vbr_frames, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Read r = read_file(c.file);
        EXPECT_EQ(r.frames, c.frames);
        if (c.skipped == 0) {
            EXPECT_TRUE(r.faults.empty()) << r.faults[0].reason;
            continue;
        }
        ASSERT_EQ(r.faults.size(), 1u);
        EXPECT_EQ(r.faults[0].kind, SoundFaultKind::skipped);
        EXPECT_EQ(r.faults[0].at, 0);
        EXPECT_EQ(r.faults[0].frames, c.skipped);
    }
}

}  // namespace
