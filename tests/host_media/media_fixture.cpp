#include "tests/host_media/media_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/support/run_binary.h"

namespace {

// The 16 colours of the VGA's standard palette.
const uint32_t kColours[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                               0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                               0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

}  // namespace

std::vector<uint32_t> test_picture(int width, int height, int frame) {
    std::vector<uint32_t> p(size_t(width) * size_t(height));
    const int bar = (frame * 4) % width;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t c = kColours[2];
            if (x % 16 == 0 || y % 16 == 0)
                c = kColours[10];
            if (x >= bar && x < bar + 8 && y > height / 2)
                c = kColours[(frame / 8) % 16];
            if (x < 8 && y < 8)
                c = uint32_t(frame) * 0x10204u & 0xFFFFFFu;
            p[size_t(y) * size_t(width) + size_t(x)] = c;
        }
    }
    return p;
}

std::vector<uint32_t> noisy_picture(int width, int height, int frame, int side) {
    std::vector<uint32_t> p = test_picture(width, height, frame);
    uint32_t seed = uint32_t(frame) * 2654435761u + 1;
    for (int y = 0; y < side && y < height; ++y) {
        for (int x = 0; x < side && x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            p[size_t(y) * size_t(width) + size_t(x)] = seed >> 8;
        }
    }
    return p;
}

std::vector<float> test_sound(int rate, int channels, int64_t first, size_t frames) {
    std::vector<float> s(frames * size_t(channels));
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(first + int64_t(i)) / rate;
        for (int c = 0; c < channels; ++c) {
            const double f = c == 1 ? 660 : 440;
            const double v = 0.4 * std::sin(2 * M_PI * f * t);
            s[i * size_t(channels) + size_t(c)] = float(std::lround(v * 32767)) / 32768.0f;
        }
    }
    return s;
}

bool write_test_video(VideoFile& v, const VideoSettings& s, double seconds, bool noisy) {
    const int frames = int(std::lround(seconds * s.fps));
    int64_t sound_at = 0;
    for (int f = 0; f < frames; ++f) {
        const std::vector<uint32_t> p =
            noisy ? noisy_picture(s.width, s.height, f, 48) : test_picture(s.width, s.height, f);
        if (!video_add_picture(v, p.data(), size_t(s.width))) {
            std::fprintf(stderr, "picture %d: %s\n", f, video_error(v).c_str());
            return false;
        }
        if (s.sound_channels > 0) {
            const int64_t until = int64_t(f + 1) * s.sound_rate / s.fps;
            const std::vector<float> pcm =
                test_sound(s.sound_rate, s.sound_channels, sound_at, size_t(until - sound_at));
            if (!video_add_sound(v, pcm.data(), size_t(until - sound_at))) {
                std::fprintf(stderr, "sound at %d: %s\n", f, video_error(v).c_str());
                return false;
            }
            sound_at = until;
        }
    }
    return true;
}

std::map<std::string, std::string> probe_stream(const std::string& path, const std::string& kind,
                                                const std::string& entries) {
    std::map<std::string, std::string> values;
    std::istringstream out(run_command(
        "ffprobe -v error -select_streams " + kind + ":0 -show_entries stream=" + entries +
        " -of default=noprint_wrappers=1 " + shell_quoted(path) + " 2>/dev/null"));
    std::string line;
    while (std::getline(out, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

int stream_count(const std::string& path) {
    std::string out = run_command("ffprobe -v error -show_entries stream=index -of csv=p=0 " +
                                  shell_quoted(path) + " 2>/dev/null");
    int n = 0;
    for (char c : out)
        n += c == '\n';
    return n;
}

int decoded_frames(const std::string& path) {
    std::map<std::string, std::string> v = probe_stream(path, "v", "nb_read_frames -count_frames");
    auto it = v.find("nb_read_frames");
    if (it == v.end() || it->second.empty() || it->second == "N/A")
        return -1;
    return std::stoi(it->second);
}

std::string decoded(const std::string& path, const std::string& kind, const std::string& format,
                    int channels) {
    // With channels, the track's own channels as they are (-ac would mix them into FFmpeg's
    // own layout of that many, which for 3 is not the file's).
    std::string args = kind == "v" ? "-map 0:v:0 -f rawvideo -pix_fmt " + format
                                   : "-map 0:a:0 -f " + format + (channels > 0 ? "" : " -ac 1");
    return run_command("ffmpeg -nostdin -v error -i " + shell_quoted(path) + " " + args +
                       " - 2>/dev/null");
}

std::string decode_errors(const std::string& path) {
    return run_command("ffmpeg -nostdin -v error -i " + shell_quoted(path) + " -f null - 2>&1");
}

double decoded_sound_seconds(const std::string& path) {
    std::map<std::string, std::string> a = probe_stream(path, "a", "sample_rate");
    if (a["sample_rate"].empty())
        return -1;
    const std::string pcm = decoded(path, "a", "f32le");
    return double(pcm.size() / 4) / std::stod(a["sample_rate"]);
}

void make_with_ffmpeg(const std::string& path, const std::string& options) {
    ASSERT_EQ(std::system(("ffmpeg -v error -y " + options + " " + shell_quoted(path)).c_str()), 0)
        << path;
}

void damage_middle(const std::string& path, size_t count, uint32_t seed) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + count && i < bytes.size(); ++i) {
        seed = seed * 1103515245 + 12345;
        bytes[i] = char(seed >> 16);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
