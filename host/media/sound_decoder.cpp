#include "host/media/sound_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "host/media/av_message.h"

namespace {

// A gap in the time stamps after a piece that did not decode is filled with silence up to
// this long; a longer one is taken for a stamp as broken as the piece, and not filled.
constexpr int64_t kLongestGapSeconds = 60;

}  // namespace

struct SoundDecoder {
    std::string path;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    AVRational time_base{1, 1};
    SoundInfo info;
    // The conversion to interleaved floats at info.rate and info.channels, made for the
    // frames' format.
    SwrContext* convert = nullptr;
    int convert_rate = 0;
    int convert_format = -1;
    AVChannelLayout convert_layout{};
    // Frames ready to be read: silence first (in place of what did not decode), then the
    // converted samples.
    std::vector<float> ready;
    size_t ready_at = 0, ready_frames = 0;
    int64_t silence_owed = 0;
    // The timeline: frames made so far (silence included), and the stamp of its start: the
    // first frame's, or the stream's start when what came before that frame did not decode.
    int64_t made = 0;
    bool have_origin = false;
    int64_t origin = 0;
    bool start_known = false;  // the stream's start, in frames of info.rate
    int64_t start_stamp = 0;
    int64_t untimed = 0;  // frames of the stamps that hold no sound (tags dropped)
    // A piece that did not decode since the last frame that did: where, and why.
    bool failed_piece = false;
    int64_t failed_at = 0;
    std::string failed_reason;
    // A packet the demuxer marks as damaged, held until the next one says whether more
    // follow: the last one of a file (a read cut short at its end) is decoded, one in the
    // middle skipped.
    AVPacket* held = nullptr;
    bool demuxed = false;     // the demuxer has no more
    bool flushing = false;    // and the decoder was told: it gives what it holds
    bool ended = false;       // and it has given it
    std::string stop_reason;  // why reading stopped before the file's end, if it did
    std::vector<SoundFault> faults;
    size_t faults_told = 0;
    size_t pass_faults = 0;  // where this pass's faults start (a rewind starts a pass)
};

namespace {

void add_fault(SoundDecoder& d, SoundFaultKind kind, int64_t at, int64_t frames,
               const std::string& reason) {
    SoundFault f;
    f.kind = kind;
    f.at = at;
    f.frames = frames;
    f.reason = reason;
    d.faults.push_back(f);
}

// A piece did not decode: said once for a run of them, at the next frame that decodes.
void piece_failed(SoundDecoder& d, int code) {
    if (d.failed_piece)
        return;
    d.failed_piece = true;
    d.failed_at = d.made;
    d.failed_reason = code == 0 ? "a damaged piece" : av_message(code);
}

// The stamp of a frame in frames of info.rate, or -1 when it has none.
int64_t stamp_of(const SoundDecoder& d, const AVFrame* f) {
    const int64_t pts = f->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE)
        return -1;
    return av_rescale_q(pts, d.time_base, AVRational{1, d.info.rate}) - d.untimed;
}

// The layout of n channels as they come, named by nothing: converted to itself, they keep
// their order.
AVChannelLayout unnamed_layout(int n) {
    AVChannelLayout l{};
    l.order = AV_CHANNEL_ORDER_UNSPEC;
    l.nb_channels = n;
    return l;
}

bool convert_for(SoundDecoder& d, const AVFrame* f) {
    // Frames of the stream's own channel count are converted channel for channel, in their
    // order; a stream that changes its count on the way is mixed to it by the channels'
    // names (or FFmpeg's usual ones for the count).
    const int n = f->ch_layout.nb_channels > 0 ? f->ch_layout.nb_channels : d.info.channels;
    AVChannelLayout in{};
    if (n == d.info.channels)
        in = unnamed_layout(n);
    else if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in, n);
    else
        av_channel_layout_copy(&in, &f->ch_layout);
    const bool same = d.convert != nullptr && d.convert_rate == f->sample_rate &&
                      d.convert_format == f->format &&
                      av_channel_layout_compare(&in, &d.convert_layout) == 0;
    if (same) {
        av_channel_layout_uninit(&in);
        return true;
    }
    swr_free(&d.convert);
    av_channel_layout_uninit(&d.convert_layout);
    d.convert_layout = in;
    d.convert_rate = f->sample_rate;
    d.convert_format = f->format;
    AVChannelLayout out{};
    if (n == d.info.channels)
        out = unnamed_layout(n);
    else
        av_channel_layout_default(&out, d.info.channels);
    const int r = swr_alloc_set_opts2(&d.convert, &out, AV_SAMPLE_FMT_FLT, d.info.rate, &in,
                                      AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&out);
    // A conversion that cannot start is not kept: the next frame tries again (and fails as
    // its own fault) rather than taking it for one that runs.
    if (r < 0 || swr_init(d.convert) < 0) {
        swr_free(&d.convert);
        return false;
    }
    return true;
}

// Converted frames of f (null: what the conversion holds back) onto ready.
void take_frames(SoundDecoder& d, const AVFrame* f) {
    if (d.convert == nullptr && f == nullptr)
        return;
    const int in_count = f != nullptr ? f->nb_samples : 0;
    const int room = swr_get_out_samples(d.convert, in_count);
    if (room <= 0)
        return;
    const size_t channels = size_t(d.info.channels);
    d.ready.resize((d.ready_frames + size_t(room)) * channels);
    uint8_t* out = reinterpret_cast<uint8_t*>(d.ready.data() + d.ready_frames * channels);
    const int got = swr_convert(
        d.convert, &out, room,
        f != nullptr ? const_cast<const uint8_t**>(f->extended_data) : nullptr, in_count);
    if (got > 0) {
        d.ready_frames += size_t(got);
        d.made += got;
    }
}

// A frame that decoded: first the silence of what did not decode before it, when its stamp
// says how long that was, then its samples.
void frame_decoded(SoundDecoder& d, const AVFrame* f) {
    const int64_t stamp = stamp_of(d, f);
    if (!d.have_origin) {
        // The first frame starts the timeline, unless pieces before it did not decode: then
        // the stream's start does (where the file gives it), and their time is silence.  Not
        // always, since a decoder that trims its codec's priming stamps the first frame past
        // the stream's start (Opus in Matroska).
        d.have_origin = true;
        d.origin = d.failed_piece && d.start_known ? d.start_stamp : stamp >= 0 ? stamp : 0;
    }
    if (d.failed_piece) {
        d.failed_piece = false;
        int64_t gap = stamp >= 0 ? stamp - d.origin - d.made : 0;
        if (gap < 0 || gap > kLongestGapSeconds * d.info.rate)
            gap = 0;
        d.silence_owed += gap;
        d.made += gap;
        add_fault(d, SoundFaultKind::skipped, d.failed_at, gap, d.failed_reason);
    }
    if (!convert_for(d, f)) {
        piece_failed(d, AVERROR(EINVAL));
        return;
    }
    take_frames(d, f);
}

// The end of the frames: the decoder's and the conversion's last, then why it ended early
// when it did.
void end_of_frames(SoundDecoder& d) {
    d.ended = true;
    take_frames(d, nullptr);
    if (d.failed_piece) {
        d.failed_piece = false;
        if (d.stop_reason.empty())
            d.stop_reason = d.failed_reason;
    }
    // A file that skipped a piece may have lost more than its stamps tell (a demuxer that
    // finds its way past garbage stamps what comes after as if nothing were missing): its
    // length is not held against the header's.
    const int64_t shortfall = int64_t(kSoundShortfallSeconds * d.info.rate);
    const bool skipped = d.faults.size() > d.pass_faults;
    if (!d.stop_reason.empty())
        add_fault(d, SoundFaultKind::stopped, d.made, 0, d.stop_reason);
    else if (!skipped && d.info.frames > 0 && d.made < d.info.frames - shortfall)
        add_fault(d, SoundFaultKind::cut, d.made, 0, "");
}

// Whether a packet is an ID3v2 tag ("ID3", its version, flags, and a size of four 7-bit
// bytes): the head of a file joined after another (two MP3 files put together with cat),
// which holds no sound.
bool is_tag(const AVPacket* p) {
    const uint8_t* b = p->data;
    return p->size >= 10 && b[0] == 'I' && b[1] == 'D' && b[2] == '3' && b[3] != 0xFF &&
           b[4] != 0xFF && ((b[6] | b[7] | b[8] | b[9]) & 0x80) == 0;
}

void send(SoundDecoder& d, AVPacket* p) {
    const int r = avcodec_send_packet(d.codec, p);
    if (r < 0 && r != AVERROR(EAGAIN))
        piece_failed(d, r);
}

// A packet of the sound stream from the demuxer.
void packet_read(SoundDecoder& d) {
    if (d.held->data != nullptr) {
        // More follow the damaged one: it is skipped.
        av_packet_unref(d.held);
        piece_failed(d, AVERROR_INVALIDDATA);
    }
    if ((d.packet->flags & AV_PKT_FLAG_CORRUPT) != 0) {
        av_packet_move_ref(d.held, d.packet);
    } else if (is_tag(d.packet)) {
        // No sound and no time: the stamps after it are moved back by the time the demuxer
        // gave it.
        if (d.packet->duration > 0)
            d.untimed += av_rescale_q(d.packet->duration, d.time_base, AVRational{1, d.info.rate});
    } else {
        send(d, d.packet);
    }
}

// One step of the demuxer or the decoder.
void step(SoundDecoder& d) {
    int r = avcodec_receive_frame(d.codec, d.frame);
    if (r == 0) {
        frame_decoded(d, d.frame);
        av_frame_unref(d.frame);
        return;
    }
    if (r == AVERROR_EOF) {
        end_of_frames(d);
        return;
    }
    if (r != AVERROR(EAGAIN)) {
        piece_failed(d, r);
        return;
    }
    if (d.flushing) {
        end_of_frames(d);  // the decoder wants more but there is none
        return;
    }
    if (d.demuxed) {
        d.flushing = true;
        avcodec_send_packet(d.codec, nullptr);
        return;
    }
    r = av_read_frame(d.format, d.packet);
    if (r < 0) {
        if (r != AVERROR_EOF)
            d.stop_reason = av_message(r);
        d.demuxed = true;
        // The last packet, though marked as damaged (a read cut short by the file's end):
        // what of it decodes is the file's.
        if (d.held->data != nullptr) {
            send(d, d.held);
            av_packet_unref(d.held);
        }
        return;
    }
    if (d.packet->stream_index == d.stream)
        packet_read(d);
    av_packet_unref(d.packet);
}

// Steps until frames are ready or the file has no more.
void refill(SoundDecoder& d) {
    while (d.silence_owed == 0 && d.ready_at == d.ready_frames && !d.ended) {
        d.ready_at = d.ready_frames = 0;
        step(d);
    }
}

// The length the header gives, in frames: the stream's own, else the file's; none when the
// length is a guess from the bit rate (which the library also writes as the stream's: an
// MP3 of varying rate without a header of its length is guessed wrong, and is whole).
int64_t promised_frames(const SoundDecoder& d) {
    if (d.format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        return -1;
    const AVStream* s = d.format->streams[d.stream];
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
        return av_rescale_q(s->duration, s->time_base, AVRational{1, d.info.rate});
    if (d.format->duration != AV_NOPTS_VALUE && d.format->duration > 0)
        return av_rescale_q(d.format->duration, AVRational{1, AV_TIME_BASE},
                            AVRational{1, d.info.rate});
    return -1;
}

void reset_timeline(SoundDecoder& d) {
    d.ready_at = d.ready_frames = 0;
    d.silence_owed = 0;
    d.made = 0;
    d.have_origin = false;
    d.untimed = 0;
    d.failed_piece = false;
    if (d.held != nullptr)
        av_packet_unref(d.held);
    d.demuxed = false;
    d.flushing = false;
    d.ended = false;
    d.stop_reason.clear();
    // The faults said are let go (a file looped for hours would keep every pass's); those
    // not said yet stay to be said.
    d.faults.erase(d.faults.begin(), d.faults.begin() + std::ptrdiff_t(d.faults_told));
    d.faults_told = 0;
    d.pass_faults = d.faults.size();
}

// Opens the file and its sound's decoder and decodes the first frames: none, or why not.
SoundOpenFault start(SoundDecoder& d, std::string* reason) {
    int r = avformat_open_input(&d.format, d.path.c_str(), nullptr, nullptr);
    if (r < 0) {
        d.format = nullptr;
        *reason = av_message(r);
        return r == AVERROR_INVALIDDATA ? SoundOpenFault::unknown_kind : SoundOpenFault::system;
    }
    r = avformat_find_stream_info(d.format, nullptr);
    if (r < 0) {
        *reason = av_message(r);
        return SoundOpenFault::unknown_kind;
    }
    const AVCodec* codec = nullptr;
    d.stream = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (d.stream == AVERROR_STREAM_NOT_FOUND)
        return SoundOpenFault::no_sound;
    if (d.stream < 0 || codec == nullptr) {
        // No stream has a decoder here: the best one, whatever its codec, names it.
        const int best = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        const AVCodecDescriptor* c =
            best >= 0 ? avcodec_descriptor_get(d.format->streams[best]->codecpar->codec_id)
                      : nullptr;
        *reason = std::string("no decoder for ") + (c != nullptr ? c->long_name : "its codec") +
                  " in the FFmpeg libraries here";
        return SoundOpenFault::undecodable;
    }
    // Only the sound stream is read.
    for (unsigned i = 0; i < d.format->nb_streams; ++i) {
        if (int(i) != d.stream)
            d.format->streams[i]->discard = AVDISCARD_ALL;
    }
    AVStream* s = d.format->streams[d.stream];
    d.time_base = s->time_base;
    d.codec = avcodec_alloc_context3(codec);
    if (d.packet == nullptr)
        d.packet = av_packet_alloc();
    if (d.frame == nullptr)
        d.frame = av_frame_alloc();
    if (d.held == nullptr)
        d.held = av_packet_alloc();
    if (d.codec == nullptr || d.packet == nullptr || d.frame == nullptr || d.held == nullptr ||
        avcodec_parameters_to_context(d.codec, s->codecpar) < 0) {
        *reason = "out of memory";
        return SoundOpenFault::system;
    }
    d.codec->pkt_timebase = s->time_base;
    // A frame whose check sum does not match is damaged: skipped, not played as noise.
    d.codec->err_recognition |= AV_EF_CRCCHECK;
    r = avcodec_open2(d.codec, codec, nullptr);
    if (r < 0) {
        *reason = av_message(r);
        return SoundOpenFault::undecodable;
    }
    d.info.rate = d.codec->sample_rate;
    d.info.channels = d.codec->ch_layout.nb_channels;
    if (d.info.rate <= 0 || d.info.channels <= 0) {
        *reason = "no sample rate or channels";
        return SoundOpenFault::undecodable;
    }
    d.info.frames = promised_frames(d);
    d.start_known = s->start_time != AV_NOPTS_VALUE;
    if (d.start_known)
        d.start_stamp = av_rescale_q(s->start_time, s->time_base, AVRational{1, d.info.rate});
    // Its first frames, so that a sound that does not decode is refused now.
    refill(d);
    if (d.made > 0)
        return SoundOpenFault::none;
    *reason = d.stop_reason;
    for (const SoundFault& f : d.faults) {
        if (reason->empty())
            *reason = f.reason;
    }
    if (reason->empty())
        *reason = d.failed_reason;
    return reason->empty() ? SoundOpenFault::no_sound : SoundOpenFault::undecodable;
}

// The file and its decoder closed, the timeline back to its start.
void stop(SoundDecoder& d) {
    swr_free(&d.convert);
    av_channel_layout_uninit(&d.convert_layout);
    avcodec_free_context(&d.codec);
    avformat_close_input(&d.format);
    d.convert_rate = 0;
    d.convert_format = -1;
    reset_timeline(d);
}

}  // namespace

SoundDecoder* sound_decoder_open(const char* path, SoundInfo* info, SoundOpenFault* fault,
                                 std::string* reason) {
    av_log_set_level(AV_LOG_QUIET);
    SoundDecoder* d = new SoundDecoder;
    d->path = path;
    *fault = start(*d, reason);
    if (*fault != SoundOpenFault::none) {
        sound_decoder_close(d);
        return nullptr;
    }
    *info = d->info;
    return d;
}

size_t sound_decoder_read(SoundDecoder* d, float* out, size_t count) {
    const size_t channels = size_t(d->info.channels);
    size_t done = 0;
    while (done < count) {
        refill(*d);
        if (d->silence_owed > 0) {
            const size_t n = size_t(std::min<int64_t>(d->silence_owed, int64_t(count - done)));
            std::fill_n(out + done * channels, n * channels, 0.0f);
            d->silence_owed -= int64_t(n);
            done += n;
            continue;
        }
        const size_t n = std::min(d->ready_frames - d->ready_at, count - done);
        if (n == 0)
            break;  // the end
        std::memcpy(out + done * channels, d->ready.data() + d->ready_at * channels,
                    n * channels * sizeof(float));
        d->ready_at += n;
        done += n;
    }
    return done;
}

bool sound_decoder_fault(SoundDecoder* d, SoundFault* fault) {
    if (d->faults_told >= d->faults.size())
        return false;
    *fault = d->faults[d->faults_told++];
    return true;
}

bool sound_decoder_rewind(SoundDecoder* d) {
    // Opened afresh: the codec's priming is trimmed again as at the first start, which a seek
    // does not do for every format.
    const SoundInfo was = d->info;
    stop(*d);
    std::string reason;
    if (start(*d, &reason) != SoundOpenFault::none || d->info.rate != was.rate ||
        d->info.channels != was.channels) {
        d->info = was;
        stop(*d);
        d->ended = true;
        return false;
    }
    return true;
}

void sound_decoder_close(SoundDecoder* d) {
    if (d == nullptr)
        return;
    swr_free(&d->convert);
    av_channel_layout_uninit(&d->convert_layout);
    av_packet_free(&d->held);
    av_frame_free(&d->frame);
    av_packet_free(&d->packet);
    avcodec_free_context(&d->codec);
    avformat_close_input(&d->format);
    delete d;
}
