// What the video file tests share: synthetic pictures and sound, writing a short file, and
// FFmpeg's own programs (ffprobe, ffmpeg) as the tools that read it back.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/media/video_file.h"

// A picture of 16 colours like the analyzer's: a background, a grid, a bar that moves with
// frame and, in its top left corner, a block whose colour is the frame's own (so that each
// frame differs from the others).
std::vector<uint32_t> test_picture(int width, int height, int frame);
// The same with a noisy square of side pixels: hard to compress, so the file grows.
std::vector<uint32_t> noisy_picture(int width, int height, int frame, int side);
// Sample frames from first on of a 440 Hz tone (a 660 Hz one on the second channel), at
// 16-bit values (k / 32768), interleaved.
std::vector<float> test_sound(int rate, int channels, int64_t first, size_t frames);

// Writes seconds of pictures (test_picture, or noisy_picture with a square of 48) and sound
// (test_sound) in step, as a render would; false with a message on standard error when a
// call fails.
bool write_test_video(VideoFile& v, const VideoSettings& s, double seconds, bool noisy = false);

// ffprobe's entries of the first stream of kind ("v" or "a") as key=value.
std::map<std::string, std::string> probe_stream(const std::string& path, const std::string& kind,
                                                const std::string& entries);
// How many streams the file has.
int stream_count(const std::string& path);
// The video frames a decoder gets (ffprobe -count_frames; -1 when it cannot read the file).
int decoded_frames(const std::string& path);
// The first stream of kind's frames decoded as raw bytes: "rgb24" pictures, "s32le" or
// "f32le" sound (mixed to mono unless channels: then the track's own channels, as many as
// the caller says the track has).
std::string decoded(const std::string& path, const std::string& kind, const std::string& format,
                    int channels = 0);
// What FFmpeg says when it decodes the whole file (ffmpeg -v error ... -f null -): empty
// for a file without a fault.
std::string decode_errors(const std::string& path);
// The seconds of sound a decoder gets.
double decoded_sound_seconds(const std::string& path);

// ffmpeg run with the options given (its lavfi sources, say) and path as its output; the
// test fails when it fails.
void make_with_ffmpeg(const std::string& path, const std::string& options);
// count bytes from the middle of the file at path on made unreadable (as far as the file
// goes): random bytes of a fixed seed.
void damage_middle(const std::string& path, size_t count, uint32_t seed);
