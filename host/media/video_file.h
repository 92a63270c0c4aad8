// A video file of the analyzer's pictures and a sound track, written with FFmpeg's
// libraries: one picture per frame at a constant frame rate, the sound interleaved beside it.
//
// The container follows the file name's extension (in any case): .mp4 is H.264 + AAC, .mkv
// H.264 + Opus, .webm VP9 + Opus; a lossless file is FFV1 + FLAC in .mkv, whose pictures
// are the given RGB pixels exactly and whose sound is the given samples to 24 bits.  H.264
// is x264's "veryfast" preset at CRF 23 ("ultrafast" for a live file), VP9 libvpx's
// realtime mode at cpu-used 8 and CRF 32, each with a keyframe every second; H.264 and VP9 pictures
// are YUV 4:2:0 (BT.709, limited range) for every player.  The sound is encoded at the track's rate
// where the codec takes it (Opus always at 48 kHz: the track is resampled inside).  Every
// kind takes 1 to kVideoMaxChannels channels, in the order of a FLAC or WAV file of that
// many (mono, stereo, 3.0, quad, 5.0, 5.1, 6.1, 7.1); Opus beyond two in its surround
// mapping (family 1).  AAC has no standard code for 6.1: in .mp4 seven channels are in that
// order but unnamed (FFmpeg's decoder gives them so), and a player places them by their
// count.
//
// Every fault that can be known before the file exists is reported by video_open before
// anything is written: an unknown extension (the message lists the known ones), lossless
// outside .mkv, sizes or rates out of range, an encoder the libraries lack, and a file that
// exists (never overwritten: the file is created exclusively; nor a link or any other
// kind of file followed).
//
// A write that fails (a full disk, the file-size limit; the process must ignore SIGXFSZ
// for the latter) stops the writing: every later call returns false and video_error tells
// the reason.  The file is cut back to the end of its last whole fragment or cluster, so
// that it decodes to its end without a fault; one that holds none (not a second fitted) is
// removed, and the message says so.  A file killed, or cut back, plays to about the last
// second:
//   - MP4 is written fragmented: a header without samples (written with the first
//     fragment, so that it holds the edit lists that start the sound and the pictures
//     together), then one fragment (moof + mdat) per second, each beginning with a
//     keyframe and written to the file when it ends.
//     After a kill -9 a player plays the fragments that are whole (a truncated last one
//     is dropped or played in part); after a failed write every one is whole; the duration it shows
//     is what it finds by reading the fragments (some show none until they have read them all), and
//     seeking works within them.  A file that was closed has an index of its fragments
//     (mfra) at its end as well.  One killed within its first second holds no header yet:
//     players refuse it.
//   - Matroska and WebM are written a cluster at a time, one cluster per second, each
//     beginning with a keyframe and written to the file when it ends.  After a failed
//     write or a kill -9 a player plays every whole cluster; the header has no duration
//     and there is no index (Cues), so players show the duration as unknown or as far as
//     they have read, and seek by scanning.  A closed file has both.  One killed within
//     its first second holds the header alone: players open it and show nothing.
//
// Threads: without live, every call encodes on the caller's thread (the encoders use
// threads of their own) and returns when its picture or sound is in the file's queue.
// With live, the encoding runs on a thread of its own: video_add_picture copies the picture
// into a queue and video_add_sound the samples into a ring, and neither ever waits for the
// encoder.  A picture that finds the queue full is not kept: the frame repeats the picture
// before it, and is counted (summary.repeated_behind).  Sound that finds the ring full
// becomes silence of the same length (counted in summary.sound_frames_lost), so the track
// keeps its time beside the pictures.  With beside (a render, which must lose nothing),
// the encoding runs on its own thread too, but a call that finds the queue or the ring full
// waits for room: the caller's work and the encoding go on side by side, and nothing is
// repeated or lost.  One thread calls a file's functions; this file
// allocates nothing per picture or piece of sound after video_open (the libraries' own
// packets aside).
//
// FFmpeg's own log is silenced (for the whole process) by video_open: what goes wrong is
// said by the messages of these functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kVideoMinFps = 24, kVideoMaxFps = 60;
constexpr int kVideoMaxChannels = 8;
// x264's settings, and the video encoders' threads: one a core, at most kVideoMaxThreads,
// kVideoThreadsAbove for pictures of more than kVideoFewerThreadsAbove pixels.  x264 looks
// ahead only 2 pictures, with no B-frames: with this picture the files are no larger and the
// encoding is faster than with veryfast's own 10 and 3, and every picture in flight holds
// memory (at 1344 x 1024 about 16 MB a thread: 2 threads keep a render under 150 MB, and
// still render it in about half the time FFmpeg's showfreqs takes).
// scripts/bench-video.sh gives FFmpeg the same, read from here.
constexpr char kVideoH264Preset[] = "veryfast";
constexpr int kVideoH264Crf = 23;
constexpr char kVideoX264Params[] = "scenecut=0:rc-lookahead=2:bframes=0";
constexpr int kVideoMaxThreads = 8;
constexpr int64_t kVideoFewerThreadsAbove = 1000000;
constexpr int kVideoThreadsAbove = 2;
// A live file's H.264 (the analyzer's pictures as they are shown, beside its frames): the
// fastest preset, nothing looked ahead, two threads, for the least CPU at the cost of a
// larger file.
constexpr char kVideoLivePreset[] = "ultrafast";
constexpr char kVideoLiveX264Params[] = "scenecut=0:rc-lookahead=0:sync-lookahead=0:bframes=0";
constexpr int kVideoLiveThreads = 2;
// A lossless file's FFV1: one thread a core, at most this many, at every size and live too;
// its pictures in as many slices as give each thread two.
constexpr int kVideoLosslessMaxThreads = 16;

struct VideoSettings {
    std::string path;           // the file to create; its extension names the container
    int width = 0, height = 0;  // of every picture, in pixels: even, 16 to 4096
    // The pictures are given at 1 / scale of that (width and height divide by it), every
    // pixel shown as scale x scale of the video's: the caller hands over a small picture and
    // the encoder's side makes it large.
    int scale = 1;
    int fps = 60;            // frames per second, kVideoMinFps to kVideoMaxFps
    bool lossless = false;   // FFV1 + FLAC, in .mkv only
    int sound_rate = 0;      // samples per second of video_add_sound, 1000 to 384000
    int sound_channels = 0;  // 0: no sound track; up to kVideoMaxChannels
    bool live = false;       // encode on a thread of its own (see above)
    bool beside = false;     // the same, waiting for room instead of losing anything
};

// What a file holds when it is closed.
struct VideoSummary {
    int64_t frames = 0;             // pictures in the file, repeated ones included
    int64_t repeated_behind = 0;    // live: frames that repeated the picture before them
                                    // because the queue was full
    int64_t sound_frames_lost = 0;  // live: sample frames that became silence (ring full)
    double sound_seconds_lost = 0;  // the same in seconds
    int fps = 0;
    double seconds = 0;    // frames / fps
    int64_t bytes = 0;     // the file's size
    bool removed = false;  // the file was removed again: nothing was given, or a failed
                           // write left nothing whole in it
};

struct VideoEncoder;  // the libraries' state, private to video_file.cpp

struct VideoFile {
    VideoEncoder* encoder = nullptr;
};

// The kinds of file by extension, for messages and help: ".mp4 (H.264 + AAC), .mkv (H.264 +
// Opus), .webm (VP9 + Opus); lossless: .mkv (FFV1 + FLAC)".
const char* video_known_kinds();

// Everything video_open checks before it creates the file, without creating it: false with
// *error (naming the file) when video_open would refuse.
bool video_check(const VideoSettings& settings, std::string* error);

// Creates the file exclusively, opens the encoders and writes the file's header; false with
// *error, and nothing left behind, when it cannot.
bool video_open(VideoFile& v, const VideoSettings& settings, std::string* error);
bool video_is_open(const VideoFile& v);

// The next frame: width / scale x height / scale pixels 0x00RRGGBB (the top byte is not
// used), rows stride pixels apart.  False once writing has failed (see video_error).
bool video_add_picture(VideoFile& v, const uint32_t* pixels, size_t stride);
// The next frame shows the same picture as the one before (black before the first).
bool video_repeat_picture(VideoFile& v);
// Interleaved samples (sound_channels a frame, -1 to 1) at sound_rate, following the
// samples given before; the first sample is at the time of the first picture.  Give sound
// and pictures in step (within a second or so of each other): the file interleaves them by
// time, and holds what runs ahead until the other catches up.
bool video_add_sound(VideoFile& v, const float* samples, size_t frames);

// Why writing failed ("cannot write to PATH: REASON"); empty while it has not.
std::string video_error(const VideoFile& v);

// Finishes the file: what the encoders still hold, the sound's last samples, the index and
// the header's duration; then closes it.  A file that was given nothing is removed.  True
// with *summary when all of it was written; false with *error (the first fault) otherwise,
// the file left as the fault left it (see above).  The VideoFile is closed either way.
bool video_close(VideoFile& v, VideoSummary* summary, std::string* error);

// Live files, for the tests: the encoder thread waits while held, as a stalled disk would
// keep it waiting.  video_close lets it go first.
void video_hold_encoder(VideoFile& v, bool held);
