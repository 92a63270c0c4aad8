// Video files that do not end as planned: a write that fails (the file-size limit, a full
// disk) ends the writing with the system's reason and leaves a file cut back to its last
// whole second, which decodes without a fault (or none, when not one second fitted); a
// kill -9 in the middle leaves a file that plays to about the last second written.  Each runs in a
// child process of its own, which checks the file there (a small disk is the child's own).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>

#include "host/media/video_file.h"
#include "tests/host_media/media_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/in_temp_folder.h"

namespace {

struct VideoFaultsTest : InTempFolder {};

VideoSettings small_video(const std::string& path) {
    VideoSettings s;
    s.path = path;
    s.width = 160;
    s.height = 120;
    s.fps = 30;
    s.sound_rate = 44100;
    s.sound_channels = 2;
    return s;
}

TEST_F(VideoFaultsTest, FailedWriteEndsWithTheReasonAndLeavesAPlayableFile) {
    const struct {
        const char* path;
        bool small_disk;  // else the file-size limit
        bool lossless;
        const char* reason;
    } cases[] = {
        {"limit.mp4", false, false, "File too large"},
        {"limit.mkv", false, false, "File too large"},
        {"limit.webm", false, false, "File too large"},
        {"full.mp4", true, false, "No space left on device"},
        {"full.mkv", true, false, "No space left on device"},
        {"full.webm", true, false, "No space left on device"},
        {"lossless.mkv", false, true, "File too large"},
    };
    constexpr unsigned long kBytes = 400 * 1024;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string folder = dir.file(std::string(c.path) + ".d");
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        const int status = in_child([&]() {
            if (c.small_disk) {
                if (!small_disk_at(folder, kBytes))
                    return kChildCannot;
            } else {
                if (chdir(folder.c_str()) != 0)
                    return 10;
                limit_file_size(kBytes);
            }
            VideoSettings s = small_video(c.path);
            s.lossless = c.lossless;
            VideoFile v;
            std::string error;
            if (!video_open(v, s, &error)) {
                std::fprintf(stderr, "open: %s\n", error.c_str());
                return 11;
            }
            // Far more than fits: the writing stops at the fault.
            if (write_test_video(v, s, 60.0, true)) {
                std::fprintf(stderr, "60 s of noise fitted in %lu bytes\n", kBytes);
                return 12;
            }
            const std::string want = std::string("cannot write to ") + c.path + ": " + c.reason;
            if (video_error(v) != want) {
                std::fprintf(stderr, "said \"%s\"\n", video_error(v).c_str());
                return 13;
            }
            // Every later call says no at once.
            std::vector<uint32_t> p(160 * 120);
            if (video_add_picture(v, p.data(), 160) || video_repeat_picture(v))
                return 14;
            VideoSummary summary;
            if (video_close(v, &summary, &error) || error != want) {
                std::fprintf(stderr, "close said \"%s\"\n", error.c_str());
                return 15;
            }
            // The file keeps what fitted, and plays: at least a second of it.
            const int frames = decoded_frames(c.path);
            if (frames < 30) {
                std::fprintf(stderr, "%d frames play\n", frames);
                return 16;
            }
            if (decoded_sound_seconds(c.path) < 1.0)
                return 17;
            // Cut back to its last whole fragment or cluster: not one fault to the end.
            const std::string said = decode_errors(c.path);
            if (!said.empty()) {
                std::fprintf(stderr, "decoding: %s\n", said.c_str());
                return 18;
            }
            return 0;
        });
        if (status == kChildCannot) {
            std::fprintf(stderr, "no small disk here: %s not tried\n", c.path);
            continue;
        }
        EXPECT_EQ(status, 0);
    }
}

// Where not one fragment or cluster fits, nothing would play: the file is removed, and
// the message says so.
TEST_F(VideoFaultsTest, FailedWriteBeforeAWholeSecondRemovesTheFile) {
    for (const char* path : {"early.mp4", "early.mkv"}) {
        SCOPED_TRACE(path);
        const int status = in_child([&]() {
            limit_file_size(20 * 1024);
            VideoSettings s = small_video(path);
            VideoFile v;
            std::string error;
            if (!video_open(v, s, &error) || write_test_video(v, s, 10.0, true))
                return 1;
            VideoSummary summary;
            const std::string want = std::string("cannot write to ") + path +
                                     ": File too large; nothing whole was written, the file "
                                     "is removed";
            if (video_close(v, &summary, &error) || error != want) {
                std::fprintf(stderr, "close said \"%s\"\n", error.c_str());
                return 2;
            }
            return summary.removed && summary.bytes == 0 ? 0 : 3;
        });
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(dir.exists(path));
    }
}

TEST_F(VideoFaultsTest, KillInTheMiddleLeavesAFileThatPlaysToAboutTheLastSecond) {
    for (const char* path : {"killed.mp4", "killed.mkv", "killed.webm"}) {
        SCOPED_TRACE(path);
        const int status = in_child([&]() {
            VideoSettings s = small_video(path);
            VideoFile v;
            std::string error;
            if (!video_open(v, s, &error) || !write_test_video(v, s, 4.0))
                return 1;
            raise(SIGKILL);
            return 2;
        });
        ASSERT_EQ(status, 128 + SIGKILL);
        // Four seconds were given: the first three are whole in the file at least.
        const int frames = decoded_frames(path);
        EXPECT_GE(frames, 90);
        EXPECT_LE(frames, 120);
        const double sound = decoded_sound_seconds(path);
        EXPECT_GE(sound, 2.9);
        EXPECT_LE(sound, 4.05);
        // A decoder reads it to its end without a fault.
        EXPECT_EQ(std::system(("ffmpeg -nostdin -v error -xerror -i " + std::string(path) +
                               " -f null - 2>/dev/null")
                                  .c_str()),
                  0);
    }
}

}  // namespace
