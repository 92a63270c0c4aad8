#include "host/media/video_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "host/media/av_message.h"
#include "host/media/picture_yuv.h"

namespace {

// H.264 (kVideoH264Preset, kVideoH264Crf): for the analyzer's picture at 672 x 512 with
// every bar moving every frame, "veryfast" takes about 3.6 Mbit/s where "superfast" takes 6
// and "ultrafast" 10 at the same CRF, for about 5.6 ms of CPU a picture against 4 and 2.6
// (bench/bench_video): a third of the file for twice the time, still far faster than real
// time.  CRF 23, x264's own default, keeps the small text and the one-pixel grid lines of
// the 16 colours readable in 4:2:0.  A live file takes "ultrafast" instead: beside the
// analyzer's own frames every millisecond of a picture counts, the file's size less.
// VP9: libvpx's realtime mode at its fastest setting, rows of tiles encoded in parallel.
constexpr const char* kVp9CpuUsed = "8";
constexpr const char* kVp9Crf = "32";
// Sound bit rates per channel.
constexpr int64_t kAacRatePerChannel = 96000, kOpusRatePerChannel = 64000;
// Input frames of sound resampled in one go.
constexpr int kSoundChunk = 4096;
// The live queue: pictures of at most this many bytes in all (at least 4, at most 16 of
// them: 16 at 672 x 512, 8 at 1344 x 1024), sound for this many seconds.
constexpr size_t kLiveQueueBytes = size_t(48) << 20;
constexpr int kLiveMinPictures = 4, kLiveMaxPictures = 16;
constexpr int kLiveSoundSeconds = 4;
// Beside a render the caller waits for room: a few pictures keep both sides busy.
constexpr int kBesidePictures = 3;
constexpr int kMinSide = 16, kMaxSide = 4096;
constexpr int kMinSoundRate = 1000, kMaxSoundRate = 384000;

enum class Kind : uint8_t { mp4, mkv, webm, mkv_lossless };

struct Container {
    Kind kind;
    const char* extension;
    const char* format;  // libavformat's muxer
    const char* video;   // libavcodec's encoders
    const char* audio;
};
const Container kContainers[] = {
    {Kind::mp4, ".mp4", "mp4", "libx264", "aac"},
    {Kind::mkv, ".mkv", "matroska", "libx264", "libopus"},
    {Kind::webm, ".webm", "webm", "libvpx-vp9", "libopus"},
    {Kind::mkv_lossless, ".mkv", "matroska", "ffv1", "flac"},
};

std::string lower_extension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string e = path.substr(dot);
    for (char& c : e)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return e;
}

const Container* container_of(const VideoSettings& s) {
    const std::string e = lower_extension(s.path);
    for (const Container& c : kContainers) {
        if (e == c.extension && s.lossless == (c.kind == Kind::mkv_lossless))
            return &c;
    }
    return nullptr;
}

struct Stream {
    const AVCodec* codec = nullptr;
    AVCodecContext* context = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
};

// The live mode's queues between the caller (who writes) and the encoder thread (who
// reads): each index only grows, and each side stores only its own.
struct LiveQueue {
    int pictures = 0;
    std::vector<uint32_t> pixels;   // pictures x width x height
    std::vector<int64_t> frame_of;  // the frame each picture is for
    std::atomic<uint64_t> picture_write{0}, picture_read{0};
    std::atomic<int64_t> submitted{0};  // frames given, repeated ones included
    size_t sound_frames = 0;            // the ring's size in sample frames
    std::vector<float> sound;
    std::atomic<uint64_t> sound_write{0}, sound_read{0};
    std::atomic<uint32_t> wake{0};
    std::atomic<bool> closing{false}, held{false};
    bool waits = false;  // the caller waits for room (beside) instead of losing anything
    std::thread thread;
    // The caller's own.
    int64_t given = 0;
    uint64_t silence_owed = 0;
};

struct RgbBuffer {
    AVBufferRef* buffer = nullptr;
    int64_t holds = -1;  // the picture written into it (-1: none, its bytes are not set)
};
// Buffers in the ring from the start: the one the encoder keeps (the last picture it was
// given), the one the next picture goes into, and one to spare; the ring grows where the
// encoder holds more.
constexpr int kRgbBuffers = 3;

}  // namespace

struct VideoEncoder {
    VideoSettings settings;
    const Container* container = nullptr;
    int fd = -1;
    int write_errno = 0;
    // The file's length where its header ends and where its last whole fragment or cluster
    // does; removed: a failed write left nothing to play, and the file is gone.
    int64_t header_bytes = 0, whole_bytes = 0;
    bool removed = false;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVPacket* packet = nullptr;
    Stream video, audio;
    // Sound: resampled and converted to the encoder's format, then cut into its frames.
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    uint8_t** converted = nullptr;
    int converted_capacity = 0;
    int audio_frame_size = 0;
    int64_t audio_pts = 0;
    int64_t audio_stamp_offset = 0;  // added to the sound's packets (sound_stamp_offset)
    int64_t sound_given = 0;
    // Pictures: the last one given, to convert only the rows that changed.
    // The pictures as given (1 / scale of the video's size), the last one kept to see
    // which rows changed, two rows made large, and which given rows changed.
    int scale = 1, in_width = 0, in_height = 0;
    std::vector<uint32_t> previous;
    bool have_previous = false;
    std::vector<uint32_t> wide_top, wide_bottom;
    std::vector<uint8_t> changed;
    // Lossless: the frames' buffers in a ring, each with the picture it holds, and the
    // picture that last changed each given row.
    std::vector<RgbBuffer> rgb;
    size_t rgb_bytes = 0;
    int64_t rgb_serial = 0;
    std::vector<int64_t> row_changed_at;
    int64_t frames = 0;  // encoded
    std::atomic<bool> failed{false};
    std::string error;  // set before failed
    LiveQueue* live = nullptr;
    int64_t repeated_behind = 0;
    int64_t sound_frames_lost = 0;
};

namespace {

void fail(VideoEncoder& e, const std::string& message) {
    if (e.failed.load(std::memory_order_relaxed))
        return;
    e.error = message;
    e.failed.store(true, std::memory_order_release);
}

// After a write that went through: the file ends where the muxer's last fragment or
// cluster (or the header) does.  The muxers hold a fragment or cluster whole until it ends,
// and every write of the muxer reaches the file before the call returns (flush_packets).
void note_whole(VideoEncoder& e) {
    avio_flush(e.io);
    if (e.io->error >= 0)
        e.whole_bytes = avio_tell(e.io);
}

// A write failed (a full disk, the file-size limit): what it left of a fragment or cluster
// is cut off, so that the file ends with the last whole one and decodes without a fault.
// A file that holds no whole one after its header would play nothing: it is removed.
void write_failed(VideoEncoder& e, int code) {
    if (e.failed.load(std::memory_order_relaxed))
        return;
    const std::string reason = e.write_errno != 0 ? std::strerror(e.write_errno) : av_message(code);
    std::string message = "cannot write to " + e.settings.path + ": " + reason;
    if (e.whole_bytes <= e.header_bytes) {
        if (unlink(e.settings.path.c_str()) == 0) {
            e.removed = true;
            message += "; nothing whole was written, the file is removed";
        }
    } else if (ftruncate(e.fd, off_t(e.whole_bytes)) != 0) {
        message += std::string(" (and the file cannot be cut back to its last whole second: ") +
                   std::strerror(errno) + ")";
    }
    fail(e, message);
}

// The file's own output for libavformat: every byte written, or the system's reason.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
int write_to_file(void* opaque, const uint8_t* data, int size) {
#else
int write_to_file(void* opaque, uint8_t* data, int size) {
#endif
    VideoEncoder& e = *static_cast<VideoEncoder*>(opaque);
    int left = size;
    while (left > 0) {
        const ssize_t n = write(e.fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            e.write_errno = n < 0 ? errno : ENOSPC;
            return AVERROR(e.write_errno);
        }
        data += n;
        left -= int(n);
    }
    return size;
}

int64_t seek_in_file(void* opaque, int64_t offset, int whence) {
    VideoEncoder& e = *static_cast<VideoEncoder*>(opaque);
    if ((whence & AVSEEK_SIZE) != 0) {
        struct stat st {};
        return fstat(e.fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    const off_t at = lseek(e.fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

unsigned video_threads(int width, int height) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int64_t pixels = int64_t(width) * height;
    return std::min(
        cores, unsigned(pixels > kVideoFewerThreadsAbove ? kVideoThreadsAbove : kVideoMaxThreads));
}

// FFV1's threads: one a core, at most kVideoLosslessMaxThreads, at every size and live too
// (it holds no pictures in flight, so a thread costs little memory, and every picture's
// slices are coded side by side).
int lossless_threads() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return int(std::min(cores, unsigned(kVideoLosslessMaxThreads)));
}

// FFV1's slices, a grid of v rows of h slices (v <= h < 2v, as FFV1 takes them): the
// fewest that give each thread two.  The analyzer's picture is far from even (the bars and
// the trace cost more than the text and the border): a thread whose slice was quick takes
// another while the others finish.  More slices make the file larger (a few per cent from
// 16 to 30).
int lossless_slices(int threads) {
    int best = 0;
    for (int v = 2; v <= 32; ++v) {
        for (int h = v; h < 2 * v; ++h) {
            if (v * h >= 2 * threads && (best == 0 || v * h < best))
                best = v * h;
        }
    }
    return best;
}

// VP9 tiles side by side, as a power of two: one per 256 pixels of width at most.
int vp9_tile_columns_log2(int width) {
    int log2 = 0;
    while (log2 < 6 && (256 << (log2 + 1)) <= width)
        ++log2;
    return log2;
}

bool open_video(VideoEncoder& e, std::string* error) {
    const VideoSettings& s = e.settings;
    Stream& v = e.video;
    v.codec = avcodec_find_encoder_by_name(e.container->video);
    v.context = avcodec_alloc_context3(v.codec);
    v.stream = avformat_new_stream(e.format, nullptr);
    if (v.context == nullptr || v.stream == nullptr) {
        *error = "cannot write " + s.path + ": out of memory";
        return false;
    }
    AVCodecContext* c = v.context;
    c->width = s.width;
    c->height = s.height;
    c->time_base = AVRational{1, s.fps};
    c->framerate = AVRational{s.fps, 1};
    c->sample_aspect_ratio = AVRational{1, 1};
    c->gop_size = s.fps;  // a keyframe every second
    c->keyint_min = s.fps;
    c->thread_count = s.live ? kVideoLiveThreads : int(video_threads(s.width, s.height));
    AVDictionary* options = nullptr;
    if (e.container->kind == Kind::mkv_lossless) {
        c->pix_fmt = AV_PIX_FMT_0RGB32;  // 0x00RRGGBB as it is
        c->colorspace = AVCOL_SPC_RGB;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_IEC61966_2_1;
        c->thread_count = lossless_threads();
        // The range coder with its default states: less than half the size of the
        // Golomb-Rice coder's file, and at 1344 x 1024 about a tenth smaller and a fifth
        // faster than with states of its own ("range_tab", what "coder 1" means).
        av_dict_set(&options, "level", "3", 0);
        av_dict_set(&options, "coder", "range_def", 0);
        av_dict_set_int(&options, "slices", lossless_slices(c->thread_count), 0);
        av_dict_set(&options, "slicecrc", "1", 0);
    } else {
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        c->color_range = AVCOL_RANGE_MPEG;
        if (e.container->kind == Kind::webm) {
            c->bit_rate = 0;  // constant quality
            av_dict_set(&options, "deadline", "realtime", 0);
            av_dict_set(&options, "cpu-used", kVp9CpuUsed, 0);
            av_dict_set(&options, "crf", kVp9Crf, 0);
            av_dict_set(&options, "row-mt", "1", 0);
            av_dict_set(&options, "lag-in-frames", "0", 0);
            av_dict_set_int(&options, "tile-columns", vp9_tile_columns_log2(s.width), 0);
        } else {
            av_dict_set(&options, "preset", s.live ? kVideoLivePreset : kVideoH264Preset, 0);
            av_dict_set_int(&options, "crf", kVideoH264Crf, 0);
            // Keyframes every second exactly, none in between (scenecut=0).
            av_dict_set(&options, "x264-params", s.live ? kVideoLiveX264Params : kVideoX264Params,
                        0);
        }
    }
    if ((e.format->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int r = avcodec_open2(c, v.codec, &options);
    av_dict_free(&options);
    if (r < 0) {
        *error = "cannot write " + s.path + ": the " + e.container->video +
                 " encoder refuses the picture: " + av_message(r);
        return false;
    }
    v.stream->time_base = c->time_base;
    v.stream->avg_frame_rate = c->framerate;
    r = avcodec_parameters_from_context(v.stream->codecpar, c);
    v.frame = av_frame_alloc();
    if (r < 0 || v.frame == nullptr) {
        *error = "cannot write " + s.path + ": out of memory";
        return false;
    }
    v.frame->format = c->pix_fmt;
    v.frame->width = c->width;
    v.frame->height = c->height;
    v.frame->color_range = c->color_range;
    v.frame->colorspace = c->colorspace;
    v.frame->color_primaries = c->color_primaries;
    v.frame->color_trc = c->color_trc;
    if (av_frame_get_buffer(v.frame, 0) < 0) {
        *error = "cannot write " + s.path + ": out of memory";
        return false;
    }
    if (c->pix_fmt != AV_PIX_FMT_YUV420P) {
        e.rgb_bytes = size_t(v.frame->buf[0]->size);
        for (int k = 0; k < kRgbBuffers; ++k) {
            e.rgb.push_back(RgbBuffer{av_buffer_alloc(e.rgb_bytes), -1});
            if (e.rgb.back().buffer == nullptr) {
                *error = "cannot write " + s.path + ": out of memory";
                return false;
            }
        }
        e.row_changed_at.assign(size_t(s.height / s.scale), 0);
    }
    // Black until the first picture.
    if (c->pix_fmt == AV_PIX_FMT_YUV420P) {
        for (int p = 0; p < 3; ++p) {
            const int h = p == 0 ? s.height : s.height / 2;
            std::memset(v.frame->data[p], p == 0 ? 16 : 128, size_t(v.frame->linesize[p]) * h);
        }
    } else {
        std::memset(v.frame->data[0], 0, size_t(v.frame->linesize[0]) * s.height);
    }
    return true;
}

// The encoder's rate for a track at rate: Opus takes 48 kHz; AAC one of its list (the
// track's own, else the next above it); FLAC any.
int audio_rate_for(const AVCodec* codec, int rate) {
    if (std::strcmp(codec->name, "libopus") == 0)
        return 48000;
    const int* list = codec->supported_samplerates;
    if (list == nullptr)
        return rate;
    int best = 0;
    for (const int* r = list; *r != 0; ++r) {
        if (*r == rate)
            return rate;
        if (*r > rate && (best == 0 || *r < best))
            best = *r;
    }
    if (best == 0) {
        for (const int* r = list; *r != 0; ++r)
            best = std::max(best, *r);
    }
    return best;
}

AVSampleFormat audio_format_for(const AVCodec* codec) {
    const AVSampleFormat* list = codec->sample_fmts;
    if (list == nullptr)
        return AV_SAMPLE_FMT_FLTP;
    for (AVSampleFormat want : {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S32}) {
        for (const AVSampleFormat* f = list; *f != AV_SAMPLE_FMT_NONE; ++f) {
            if (*f == want)
                return want;
        }
    }
    return list[0];
}

// The track's channels in the order of a FLAC or WAV file of that many, which is also the
// order of Opus's multichannel mapping (family 1): mono; stereo; L R C; L R, back L R;
// L R C, back L R; 5.1; 6.1 (L R C LFE, back C, side L R); 7.1 (L R C LFE, back L R, side
// L R).  FFmpeg's own default for 3 and 4 channels (2.1, 4.0) is no Opus mapping.
AVChannelLayout sound_layout(int channels) {
    switch (channels) {
        case 1:
            return AV_CHANNEL_LAYOUT_MONO;
        case 2:
            return AV_CHANNEL_LAYOUT_STEREO;
        case 3:
            return AV_CHANNEL_LAYOUT_SURROUND;
        case 4:
            return AV_CHANNEL_LAYOUT_QUAD;
        case 5:
            return AV_CHANNEL_LAYOUT_5POINT0_BACK;
        case 6:
            return AV_CHANNEL_LAYOUT_5POINT1_BACK;
        case 7:
            return AV_CHANNEL_LAYOUT_6POINT1;
        default:
            return AV_CHANNEL_LAYOUT_7POINT1;
    }
}

bool open_audio(VideoEncoder& e, std::string* error) {
    const VideoSettings& s = e.settings;
    Stream& a = e.audio;
    const std::string nomem = "cannot write " + s.path + ": out of memory";
    a.codec = avcodec_find_encoder_by_name(e.container->audio);
    a.context = avcodec_alloc_context3(a.codec);
    a.stream = avformat_new_stream(e.format, nullptr);
    if (a.context == nullptr || a.stream == nullptr) {
        *error = nomem;
        return false;
    }
    AVCodecContext* c = a.context;
    c->sample_rate = audio_rate_for(a.codec, s.sound_rate);
    c->sample_fmt = audio_format_for(a.codec);
    if (c->sample_fmt == AV_SAMPLE_FMT_S32)
        c->bits_per_raw_sample = 24;  // FLAC: 16- and 24-bit sound exactly
    c->ch_layout = sound_layout(s.sound_channels);
    c->time_base = AVRational{1, c->sample_rate};
    if (e.container->kind == Kind::mp4)
        c->bit_rate = kAacRatePerChannel * s.sound_channels;
    else if (e.container->kind != Kind::mkv_lossless)
        c->bit_rate = kOpusRatePerChannel * s.sound_channels;
    if ((e.format->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    // Opus beyond stereo: the surround mapping, which also lets the encoder weigh the
    // channels as a listener hears them (masking, the LFE's narrow band).
    if (std::strcmp(a.codec->name, "libopus") == 0 && s.sound_channels > 2)
        av_dict_set(&options, "mapping_family", "1", 0);
    int r = avcodec_open2(c, a.codec, &options);
    av_dict_free(&options);
    if (r < 0) {
        char layout[64] = {};
        av_channel_layout_describe(&c->ch_layout, layout, sizeof layout);
        *error = "cannot write " + s.path + ": the " + e.container->audio +
                 " encoder refuses a sound track of " + std::to_string(s.sound_channels) +
                 " channels (" + layout + ") at " + std::to_string(s.sound_rate) +
                 " Hz: " + av_message(r);
        return false;
    }
    a.stream->time_base = c->time_base;
    if (avcodec_parameters_from_context(a.stream->codecpar, c) < 0) {
        *error = nomem;
        return false;
    }
    e.audio_frame_size = c->frame_size > 0 ? c->frame_size : 1024;
    a.frame = av_frame_alloc();
    if (a.frame == nullptr) {
        *error = nomem;
        return false;
    }
    a.frame->format = c->sample_fmt;
    a.frame->sample_rate = c->sample_rate;
    a.frame->nb_samples = e.audio_frame_size;
    av_channel_layout_copy(&a.frame->ch_layout, &c->ch_layout);
    if (av_frame_get_buffer(a.frame, 0) < 0) {
        *error = nomem;
        return false;
    }
    // The same layout on both sides: the resampler never mixes the channels.
    AVChannelLayout in_layout = sound_layout(s.sound_channels);
    r = swr_alloc_set_opts2(&e.resampler, &c->ch_layout, c->sample_fmt, c->sample_rate, &in_layout,
                            AV_SAMPLE_FMT_FLT, s.sound_rate, 0, nullptr);
    if (r < 0 || swr_init(e.resampler) < 0) {
        *error = "cannot write " + s.path + ": the sound cannot be converted for the encoder";
        return false;
    }
    // Room for one chunk's output and what the resampler holds back; the queue of samples
    // never holds more than a frame less one besides.
    e.converted_capacity =
        int(av_rescale_rnd(kSoundChunk, c->sample_rate, s.sound_rate, AV_ROUND_UP)) + 256;
    int linesize = 0;
    e.fifo = av_audio_fifo_alloc(c->sample_fmt, s.sound_channels,
                                 e.converted_capacity + e.audio_frame_size);
    if (e.fifo == nullptr ||
        av_samples_alloc_array_and_samples(&e.converted, &linesize, s.sound_channels,
                                           e.converted_capacity, c->sample_fmt, 0) < 0) {
        *error = nomem;
        return false;
    }
    return true;
}

// The sound's first samples and the first picture are both at time 0; the encoder's
// priming before them (AAC's 1024 samples, Opus's pre-skip of 312 at 48 kHz, 6.5 ms) is
// stamped before 0, where the file marks it for players to trim: MP4 with an edit list,
// Matroska and WebM with CodecDelay.  Matroska's blocks hold the stamps plus CodecDelay,
// and a reader takes it off again; libavformat up to 59.30.100 writes CodecDelay but does
// not add it, and moves every stream later instead until no stamp is below 0, so the
// pictures would start 6.5 ms after the sound: for those, the sound's packets get it added
// here.  The offset in the encoder's time base (samples), 0 where none is needed.
int64_t sound_stamp_offset(const VideoEncoder& e) {
    const AVCodecContext* c = e.audio.context;
    if (c == nullptr || e.container->kind == Kind::mp4 ||
        avformat_version() > AV_VERSION_INT(59, 30, 100))
        return 0;
    return c->initial_padding;
}

// What the encoder has ready, into the file.
bool write_packets(VideoEncoder& e, Stream& s) {
    for (;;) {
        int r = avcodec_receive_packet(s.context, e.packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0) {
            fail(e, "cannot write " + e.settings.path + ": the " + s.codec->name +
                        " encoder failed: " + av_message(r));
            return false;
        }
        if (&s == &e.audio && e.audio_stamp_offset != 0) {
            e.packet->pts += e.audio_stamp_offset;
            e.packet->dts += e.audio_stamp_offset;
        }
        av_packet_rescale_ts(e.packet, s.context->time_base, s.stream->time_base);
        e.packet->stream_index = s.stream->index;
        r = av_interleaved_write_frame(e.format, e.packet);
        if (r >= 0)
            note_whole(e);
        if (r < 0 || e.io->error < 0) {
            write_failed(e, r < 0 ? r : e.io->error);
            return false;
        }
    }
}

// frame into the encoder (nullptr: the end), and what comes out into the file.
bool encode(VideoEncoder& e, Stream& s, AVFrame* frame) {
    if (e.failed.load(std::memory_order_relaxed))
        return false;
    const int r = avcodec_send_frame(s.context, frame);
    if (r < 0) {
        fail(e, "cannot write " + e.settings.path + ": the " + s.codec->name +
                    " encoder failed: " + av_message(r));
        return false;
    }
    return write_packets(e, s);
}

bool encode_picture(VideoEncoder& e) {
    e.video.frame->pts = e.frames++;
    return encode(e, e.video, e.video.frame);
}

// The picture into the encoder's frame: YUV rows converted only where they changed.
// A given row made scale times as wide into out.
void widen(const VideoEncoder& e, const uint32_t* row, uint32_t* out) {
    if (e.scale == 1) {
        std::memcpy(out, row, size_t(e.in_width) * 4);
        return;
    }
    for (int x = 0; x < e.in_width; ++x)
        std::fill_n(out + x * e.scale, e.scale, row[x]);
}

// Which given rows changed since the last picture (all of them for the first).
void note_changed_rows(VideoEncoder& e, const uint32_t* pixels, size_t stride) {
    const size_t row_bytes = size_t(e.in_width) * 4;
    for (int y = 0; y < e.in_height; ++y) {
        const uint32_t* row = pixels + stride * size_t(y);
        uint32_t* was = e.previous.data() + size_t(e.in_width) * size_t(y);
        e.changed[size_t(y)] = !e.have_previous || std::memcmp(row, was, row_bytes) != 0;
        if (e.changed[size_t(y)])
            std::memcpy(was, row, row_bytes);
    }
    e.have_previous = true;
}

// The lossless picture, into a buffer of the ring the encoder does not hold (FFV1 keeps the
// last picture it was given): only the rows that changed since the picture that buffer
// holds are written.
void take_rgb_picture(VideoEncoder& e, const uint32_t* pixels, size_t stride) {
    note_changed_rows(e, pixels, stride);
    const int64_t serial = e.rgb_serial++;
    for (int y = 0; y < e.in_height; ++y) {
        if (e.changed[size_t(y)] != 0)
            e.row_changed_at[size_t(y)] = serial;
    }
    AVFrame* f = e.video.frame;
    av_buffer_unref(&f->buf[0]);
    RgbBuffer* free_one = nullptr;
    for (RgbBuffer& b : e.rgb) {
        if (av_buffer_get_ref_count(b.buffer) == 1) {
            free_one = &b;
            break;
        }
    }
    if (free_one == nullptr) {  // the encoder holds every one: one more
        AVBufferRef* more = av_buffer_alloc(e.rgb_bytes);
        if (more != nullptr) {
            e.rgb.push_back(RgbBuffer{more, -1});
            free_one = &e.rgb.back();
        }
    }
    f->buf[0] = free_one != nullptr ? av_buffer_ref(free_one->buffer) : nullptr;
    if (f->buf[0] == nullptr) {
        fail(e, "cannot write " + e.settings.path + ": out of memory");
        return;
    }
    f->data[0] = f->buf[0]->data;
    const size_t line = size_t(f->linesize[0]), row_bytes = size_t(e.settings.width) * 4;
    for (int y = 0; y < e.in_height; ++y) {
        if (e.row_changed_at[size_t(y)] <= free_one->holds)
            continue;
        uint8_t* first = f->data[0] + line * size_t(y * e.scale);
        widen(e, pixels + stride * size_t(y), reinterpret_cast<uint32_t*>(first));
        for (int k = 1; k < e.scale; ++k)
            std::memcpy(first + line * size_t(k), first, row_bytes);
    }
    free_one->holds = serial;
}

void take_picture(VideoEncoder& e, const uint32_t* pixels, size_t stride) {
    const int w = e.settings.width, h = e.settings.height, s = e.scale;
    AVFrame* f = e.video.frame;
    if (f->format != AV_PIX_FMT_YUV420P) {
        take_rgb_picture(e, pixels, stride);
        return;
    }
    if (av_frame_make_writable(f) < 0) {
        fail(e, "cannot write " + e.settings.path + ": out of memory");
        return;
    }
    // Only the rows of the video that changed given rows make are converted again.
    note_changed_rows(e, pixels, stride);
    for (int y = 0; y < h; y += 2) {
        const int top_row = y / s, bottom_row = (y + 1) / s;
        if (!e.changed[size_t(top_row)] && !e.changed[size_t(bottom_row)])
            continue;
        widen(e, pixels + stride * size_t(top_row), e.wide_top.data());
        const uint32_t* bottom = e.wide_top.data();
        if (bottom_row != top_row) {
            widen(e, pixels + stride * size_t(bottom_row), e.wide_bottom.data());
            bottom = e.wide_bottom.data();
        }
        yuv420_row_pair(e.wide_top.data(), bottom, w, f->data[0] + size_t(f->linesize[0]) * y,
                        f->data[0] + size_t(f->linesize[0]) * (y + 1),
                        f->data[1] + size_t(f->linesize[1]) * (y / 2),
                        f->data[2] + size_t(f->linesize[2]) * (y / 2));
    }
}

// The samples waiting in the queue, cut into the encoder's frames; at the end (last) also
// a shorter last frame.
bool encode_sound_frames(VideoEncoder& e, bool last) {
    Stream& a = e.audio;
    for (;;) {
        const int ready = av_audio_fifo_size(e.fifo);
        if (ready == 0 || (ready < e.audio_frame_size && !last))
            return true;
        if (av_frame_make_writable(a.frame) < 0) {
            fail(e, "cannot write " + e.settings.path + ": out of memory");
            return false;
        }
        const int n = std::min(ready, e.audio_frame_size);
        a.frame->nb_samples = n;
        av_audio_fifo_read(e.fifo, reinterpret_cast<void**>(a.frame->data), n);
        a.frame->pts = e.audio_pts;
        e.audio_pts += n;
        if (!encode(e, a, a.frame))
            return false;
    }
}

// frames of interleaved samples (nullptr: what the resampler holds back, at the end).
bool take_sound(VideoEncoder& e, const float* samples, size_t frames) {
    const int channels = e.settings.sound_channels;
    do {
        const int n = int(std::min(frames, size_t(kSoundChunk)));
        const uint8_t* in = reinterpret_cast<const uint8_t*>(samples);
        const int got = swr_convert(e.resampler, e.converted, e.converted_capacity,
                                    samples != nullptr ? &in : nullptr, samples != nullptr ? n : 0);
        if (got < 0) {
            fail(e, "cannot write " + e.settings.path + ": the sound cannot be converted");
            return false;
        }
        if (got > 0 &&
            av_audio_fifo_write(e.fifo, reinterpret_cast<void**>(e.converted), got) < got) {
            fail(e, "cannot write " + e.settings.path + ": out of memory");
            return false;
        }
        if (!encode_sound_frames(e, false))
            return false;
        if (samples == nullptr) {
            if (got == 0)
                return true;
            continue;
        }
        samples += size_t(n) * size_t(channels);
        frames -= size_t(n);
    } while (frames > 0 || samples == nullptr);
    return true;
}

bool take_silence(VideoEncoder& e, uint64_t frames) {
    static const float kZeros[1024 * kVideoMaxChannels] = {};
    const size_t per = 1024;
    while (frames > 0 && !e.failed.load(std::memory_order_relaxed)) {
        const size_t n = size_t(std::min<uint64_t>(frames, per));
        take_sound(e, kZeros, n);
        frames -= n;
    }
    return !e.failed.load(std::memory_order_relaxed);
}

// ---- live: the encoder thread ----

// Encodes what the queues hold; false when there was nothing.
bool live_work(VideoEncoder& e) {
    LiveQueue& q = *e.live;
    bool did = false;
    const int channels = e.settings.sound_channels;
    if (channels > 0) {
        const uint64_t r = q.sound_read.load(std::memory_order_relaxed);
        const uint64_t w = q.sound_write.load(std::memory_order_acquire);
        uint64_t at = r;
        while (at < w) {
            const size_t offset = size_t(at % q.sound_frames);
            const size_t n = size_t(std::min<uint64_t>(w - at, q.sound_frames - offset));
            if (!e.failed.load(std::memory_order_relaxed))
                take_sound(e, q.sound.data() + offset * size_t(channels), n);
            at += n;
        }
        q.sound_read.store(w, std::memory_order_release);
        q.sound_read.notify_one();
        did = did || w > r;
    }
    const int64_t target = q.submitted.load(std::memory_order_acquire);
    const size_t picture_pixels = size_t(e.in_width) * size_t(e.in_height);
    while (e.frames < target) {
        const uint64_t r = q.picture_read.load(std::memory_order_relaxed);
        if (r < q.picture_write.load(std::memory_order_acquire) &&
            q.frame_of[r % size_t(q.pictures)] == e.frames) {
            if (!e.failed.load(std::memory_order_relaxed))
                take_picture(e, q.pixels.data() + picture_pixels * (r % size_t(q.pictures)),
                             size_t(e.in_width));
            q.picture_read.store(r + 1, std::memory_order_release);
            q.picture_read.notify_one();
        }
        if (e.failed.load(std::memory_order_relaxed))
            ++e.frames;
        else
            encode_picture(e);
        did = true;
    }
    return did;
}

void live_thread(VideoEncoder* e) {
    LiveQueue& q = *e->live;
    for (;;) {
        const uint32_t seen = q.wake.load(std::memory_order_acquire);
        const bool closing = q.closing.load(std::memory_order_acquire);
        if (!q.held.load(std::memory_order_acquire)) {
            if (live_work(*e))
                continue;
            if (closing)
                return;
        }
        q.wake.wait(seen, std::memory_order_acquire);
    }
}

void wake_encoder(LiveQueue& q) {
    q.wake.fetch_add(1, std::memory_order_release);
    q.wake.notify_one();
}

bool open_live(VideoEncoder& e, std::string* error) {
    const VideoSettings& s = e.settings;
    LiveQueue* q = new LiveQueue;
    e.live = q;
    q->waits = s.beside;
    const size_t bytes = size_t(e.in_width) * size_t(e.in_height) * 4;
    q->pictures = s.beside ? kBesidePictures
                           : int(std::clamp(kLiveQueueBytes / bytes, size_t(kLiveMinPictures),
                                            size_t(kLiveMaxPictures)));
    q->pixels.assign(bytes / 4 * size_t(q->pictures), 0);
    q->frame_of.assign(size_t(q->pictures), -1);
    if (s.sound_channels > 0) {
        q->sound_frames = size_t(s.sound_rate) * kLiveSoundSeconds;
        q->sound.assign(q->sound_frames * size_t(s.sound_channels), 0.0f);
    }
    q->thread = std::thread(live_thread, &e);
    (void)error;
    return true;
}

void live_add_sound(VideoEncoder& e, const float* samples, size_t frames) {
    LiveQueue& q = *e.live;
    const size_t channels = size_t(e.settings.sound_channels);
    uint64_t w = q.sound_write.load(std::memory_order_relaxed);
    uint64_t r = q.sound_read.load(std::memory_order_acquire);
    // Beside a render: wait until the ring has room for all of it (in pieces of at most
    // the ring's size).
    while (q.waits && frames > q.sound_frames - (w - r)) {
        if (frames > q.sound_frames) {
            live_add_sound(e, samples, q.sound_frames / 2);
            samples += q.sound_frames / 2 * channels;
            frames -= q.sound_frames / 2;
            w = q.sound_write.load(std::memory_order_relaxed);
        } else {
            wake_encoder(q);
            q.sound_read.wait(r, std::memory_order_acquire);
        }
        r = q.sound_read.load(std::memory_order_acquire);
    }
    uint64_t room = q.sound_frames - (w - r);
    // Into the ring with its wrap: count frames of samples, or of silence (nullptr).
    auto put = [&](const float* from, uint64_t count) {
        while (count > 0) {
            const size_t offset = size_t(w % q.sound_frames);
            const size_t n = size_t(std::min<uint64_t>(count, q.sound_frames - offset));
            float* to = q.sound.data() + offset * channels;
            if (from != nullptr) {
                std::memcpy(to, from, n * channels * sizeof(float));
                from += n * channels;
            } else {
                std::fill(to, to + n * channels, 0.0f);
            }
            w += n;
            count -= n;
        }
    };
    // Silence owed for sound that found the ring full comes first, in its place.
    const uint64_t paid = std::min(q.silence_owed, room);
    put(nullptr, paid);
    q.silence_owed -= paid;
    room -= paid;
    uint64_t taken = 0;
    if (q.silence_owed == 0) {
        taken = std::min<uint64_t>(frames, room);
        put(samples, taken);
    }
    const uint64_t lost = frames - taken;
    q.silence_owed += lost;
    e.sound_frames_lost += int64_t(lost);
    q.sound_write.store(w, std::memory_order_release);
    wake_encoder(q);
}

void live_add_picture(VideoEncoder& e, const uint32_t* pixels, size_t stride) {
    LiveQueue& q = *e.live;
    if (pixels != nullptr) {
        const uint64_t w = q.picture_write.load(std::memory_order_relaxed);
        // Beside a render: wait for a free place.
        for (uint64_t r = q.picture_read.load(std::memory_order_acquire);
             q.waits && w - r >= uint64_t(q.pictures);
             r = q.picture_read.load(std::memory_order_acquire)) {
            wake_encoder(q);
            q.picture_read.wait(r, std::memory_order_acquire);
        }
        if (w - q.picture_read.load(std::memory_order_acquire) < uint64_t(q.pictures)) {
            const size_t width = size_t(e.in_width);
            const size_t slot = size_t(w % uint64_t(q.pictures));
            uint32_t* to = q.pixels.data() + slot * width * size_t(e.in_height);
            for (int y = 0; y < e.in_height; ++y)
                std::memcpy(to + width * size_t(y), pixels + stride * size_t(y), width * 4);
            q.frame_of[slot] = q.given;
            q.picture_write.store(w + 1, std::memory_order_release);
        } else {
            ++e.repeated_behind;
        }
    }
    ++q.given;
    q.submitted.store(q.given, std::memory_order_release);
    wake_encoder(q);
}

void close_live(VideoEncoder& e) {
    LiveQueue& q = *e.live;
    if (q.thread.joinable()) {
        q.held.store(false, std::memory_order_release);
        q.closing.store(true, std::memory_order_release);
        wake_encoder(q);
        q.thread.join();
    }
}

void free_encoder(VideoEncoder* e) {
    if (e->live != nullptr) {
        close_live(*e);
        delete e->live;
    }
    avcodec_free_context(&e->video.context);
    avcodec_free_context(&e->audio.context);
    av_frame_free(&e->video.frame);
    for (RgbBuffer& b : e->rgb)
        av_buffer_unref(&b.buffer);
    av_frame_free(&e->audio.frame);
    av_packet_free(&e->packet);
    swr_free(&e->resampler);
    if (e->fifo != nullptr)
        av_audio_fifo_free(e->fifo);
    if (e->converted != nullptr)
        av_freep(&e->converted[0]);
    av_freep(&e->converted);
    avformat_free_context(e->format);
    if (e->io != nullptr) {
        av_freep(&e->io->buffer);
        avio_context_free(&e->io);
    }
    if (e->fd >= 0)
        close(e->fd);
    delete e;
}

std::string parent_folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

const char* video_known_kinds() {
    return ".mp4 (H.264 + AAC), .mkv (H.264 + Opus), .webm (VP9 + Opus); lossless: .mkv "
           "(FFV1 + FLAC)";
}

bool video_check(const VideoSettings& s, std::string* error) {
    const Container* c = container_of(s);
    if (c == nullptr) {
        VideoSettings lossy = s;
        lossy.lossless = false;
        if (s.lossless && container_of(lossy) != nullptr)
            *error = s.path + ": a lossless video is written to .mkv only (FFV1 + FLAC)";
        else
            *error = s.path + ": unknown kind of video file; known: " + video_known_kinds();
        return false;
    }
    if (s.width < kMinSide || s.height < kMinSide || s.width > kMaxSide || s.height > kMaxSide ||
        s.width % 2 != 0 || s.height % 2 != 0) {
        *error = "cannot write " + s.path + ": a picture of " + std::to_string(s.width) + " x " +
                 std::to_string(s.height) + " pixels; width and height are even, " +
                 std::to_string(kMinSide) + " to " + std::to_string(kMaxSide);
        return false;
    }
    if (s.scale < 1 || s.width % s.scale != 0 || s.height % s.scale != 0) {
        *error = "cannot write " + s.path + ": pictures given at 1 / " + std::to_string(s.scale) +
                 " of " + std::to_string(s.width) + " x " + std::to_string(s.height);
        return false;
    }
    if (s.fps < kVideoMinFps || s.fps > kVideoMaxFps) {
        *error = "cannot write " + s.path + ": " + std::to_string(s.fps) + " frames per second; " +
                 std::to_string(kVideoMinFps) + " to " + std::to_string(kVideoMaxFps) +
                 " are possible";
        return false;
    }
    if (s.sound_channels < 0 || s.sound_channels > kVideoMaxChannels ||
        (s.sound_channels > 0 && (s.sound_rate < kMinSoundRate || s.sound_rate > kMaxSoundRate))) {
        *error = "cannot write " + s.path + ": a sound track of " +
                 std::to_string(s.sound_channels) + " channels at " + std::to_string(s.sound_rate) +
                 " Hz; 1 to " + std::to_string(kVideoMaxChannels) + " channels at " +
                 std::to_string(kMinSoundRate) + " to " + std::to_string(kMaxSoundRate) +
                 " Hz are possible";
        return false;
    }
    for (const char* name : {c->video, s.sound_channels > 0 ? c->audio : nullptr}) {
        if (name != nullptr && avcodec_find_encoder_by_name(name) == nullptr) {
            *error = "cannot write " + s.path + ": the FFmpeg libraries here have no " + name +
                     " encoder";
            return false;
        }
    }
    struct stat st {};
    if (lstat(s.path.c_str(), &st) == 0) {
        *error = s.path + " exists already: not overwritten, no video written";
        return false;
    }
    if (errno != ENOENT) {
        *error = "cannot write to " + s.path + ": " + std::strerror(errno);
        return false;
    }
    const std::string folder = parent_folder(s.path);
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        *error = "cannot write to " + s.path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool video_open(VideoFile& v, const VideoSettings& s, std::string* error) {
    if (v.encoder != nullptr) {
        *error = "cannot write " + s.path + ": a video is open already";
        return false;
    }
    if (!video_check(s, error))
        return false;
    // The libraries' own log stays silent: what goes wrong is said by the messages here.
    av_log_set_level(AV_LOG_QUIET);
    VideoEncoder* e = new VideoEncoder;
    e->settings = s;
    e->scale = s.scale;
    e->in_width = s.width / s.scale;
    e->in_height = s.height / s.scale;
    e->container = container_of(s);
    const std::string nomem = "cannot write " + s.path + ": out of memory";
    if (avformat_alloc_output_context2(&e->format, nullptr, e->container->format, s.path.c_str()) <
            0 ||
        (e->packet = av_packet_alloc()) == nullptr) {
        *error = nomem;
        free_encoder(e);
        return false;
    }
    if (!open_video(*e, error) || (s.sound_channels > 0 && !open_audio(*e, error))) {
        free_encoder(e);
        return false;
    }
    e->previous.assign(size_t(e->in_width) * size_t(e->in_height), 0);
    e->changed.assign(size_t(e->in_height), 1);
    e->wide_top.assign(size_t(s.width), 0);
    e->wide_bottom.assign(size_t(s.width), 0);
    // The file, and nothing before: an existing one is never replaced.
    e->fd = open(s.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (e->fd < 0) {
        *error = errno == EEXIST ? s.path + " exists already: not overwritten, no video written"
                                 : "cannot write to " + s.path + ": " + std::strerror(errno);
        free_encoder(e);
        return false;
    }
    constexpr int kIoBuffer = 64 * 1024;
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBuffer));
    e->io = buffer == nullptr
                ? nullptr
                : avio_alloc_context(buffer, kIoBuffer, 1, e, nullptr, write_to_file, seek_in_file);
    if (e->io == nullptr) {
        av_free(buffer);
        *error = nomem;
        unlink(s.path.c_str());
        free_encoder(e);
        return false;
    }
    e->format->pb = e->io;
    // Each fragment or cluster reaches the file as soon as the muxer finishes it.
    e->format->flush_packets = 1;
    AVDictionary* options = nullptr;
    if (e->container->kind == Kind::mp4) {
        av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+delay_moov+default_base_moof",
                    0);
    } else {
        av_dict_set(&options, "cluster_time_limit", "1000", 0);
    }
    const int r = avformat_write_header(e->format, &options);
    av_dict_free(&options);
    if (r < 0 || e->io->error < 0) {
        if (e->write_errno != 0)
            *error = "cannot write to " + s.path + ": " + std::strerror(e->write_errno);
        else
            *error = "cannot write " + s.path + ": " + av_message(r);
        unlink(s.path.c_str());
        free_encoder(e);
        return false;
    }
    e->audio_stamp_offset = sound_stamp_offset(*e);
    // What the header wrote (Matroska's header; MP4's comes with the first fragment) plays
    // nothing by itself.
    note_whole(*e);
    e->header_bytes = e->whole_bytes;
    if ((s.live || s.beside) && !open_live(*e, error)) {
        unlink(s.path.c_str());
        free_encoder(e);
        return false;
    }
    v.encoder = e;
    return true;
}

bool video_is_open(const VideoFile& v) {
    return v.encoder != nullptr;
}

bool video_add_picture(VideoFile& v, const uint32_t* pixels, size_t stride) {
    VideoEncoder* e = v.encoder;
    if (e == nullptr || e->failed.load(std::memory_order_acquire))
        return false;
    if (e->live != nullptr) {
        live_add_picture(*e, pixels, stride);
        return true;
    }
    take_picture(*e, pixels, stride);
    return encode_picture(*e);
}

bool video_repeat_picture(VideoFile& v) {
    VideoEncoder* e = v.encoder;
    if (e == nullptr || e->failed.load(std::memory_order_acquire))
        return false;
    if (e->live != nullptr) {
        live_add_picture(*e, nullptr, 0);
        return true;
    }
    return encode_picture(*e);
}

bool video_add_sound(VideoFile& v, const float* samples, size_t frames) {
    VideoEncoder* e = v.encoder;
    if (e == nullptr || e->failed.load(std::memory_order_acquire))
        return false;
    if (e->settings.sound_channels == 0 || frames == 0)
        return true;
    e->sound_given += int64_t(frames);
    if (e->live != nullptr) {
        live_add_sound(*e, samples, frames);
        return true;
    }
    return take_sound(*e, samples, frames);
}

std::string video_error(const VideoFile& v) {
    const VideoEncoder* e = v.encoder;
    if (e == nullptr || !e->failed.load(std::memory_order_acquire))
        return "";
    return e->error;
}

void video_hold_encoder(VideoFile& v, bool held) {
    VideoEncoder* e = v.encoder;
    if (e == nullptr || e->live == nullptr)
        return;
    e->live->held.store(held, std::memory_order_release);
    wake_encoder(*e->live);
}

bool video_close(VideoFile& v, VideoSummary* summary, std::string* error) {
    VideoEncoder* e = v.encoder;
    if (e == nullptr) {
        *error = "no video is open";
        return false;
    }
    v.encoder = nullptr;
    if (e->live != nullptr) {
        close_live(*e);
        take_silence(*e, e->live->silence_owed);
    }
    if (e->settings.sound_channels > 0 && !e->failed.load(std::memory_order_relaxed)) {
        take_sound(*e, nullptr, 0);
        if (encode_sound_frames(*e, true))
            encode(*e, e->audio, nullptr);
    }
    if (!e->failed.load(std::memory_order_relaxed))
        encode(*e, e->video, nullptr);
    if (!e->failed.load(std::memory_order_relaxed)) {
        const int r = av_write_trailer(e->format);
        if (r < 0 || e->io->error < 0)
            write_failed(*e, r < 0 ? r : e->io->error);
    }
    *summary = VideoSummary{};
    summary->frames = e->frames;
    summary->repeated_behind = e->repeated_behind;
    summary->sound_frames_lost = e->sound_frames_lost;
    if (e->settings.sound_channels > 0)
        summary->sound_seconds_lost = double(e->sound_frames_lost) / e->settings.sound_rate;
    summary->fps = e->settings.fps;
    summary->seconds = double(e->frames) / double(e->settings.fps);
    struct stat st {};
    if (fstat(e->fd, &st) == 0)
        summary->bytes = int64_t(st.st_size);
    const bool ok = !e->failed.load(std::memory_order_relaxed);
    if (!ok)
        *error = e->error;
    if (e->frames == 0 && e->sound_given == 0 && !e->removed) {
        unlink(e->settings.path.c_str());
        e->removed = true;
    }
    if (e->removed) {
        summary->removed = true;
        summary->bytes = 0;
    }
    free_encoder(e);
    return ok;
}
