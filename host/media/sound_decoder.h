// A sound file read with FFmpeg's libraries: every container and sound codec they read (WAV,
// FLAC, MP3, AAC in .m4a, Opus and Vorbis in Ogg, and the sound track of a video file: its
// best sound stream, the others left unread), as interleaved float frames at the stream's
// own rate and channels, from its first sample as decoded (a codec's priming trimmed as the
// file marks it).
//
// What the file holds is read as it is, and what does not decode is said, not hidden: every
// fault comes as a SoundFault, in the order read, beside the frames.
//   - A piece that does not decode (a corrupted frame, a CRC that does not match, garbage
//     the demuxer finds a way through, a packet it marks as damaged with more after it) is
//     skipped.  Where the next piece that decodes says by its time stamp that time went by
//     (since the stream's start, for pieces before the first that decodes), that time is
//     silence in the frames, so everything after it keeps the file's own time; the fault
//     says where and how long.
//   - What is no damage is no fault: the last packet of a file, which the demuxer marks as
//     damaged when the file ends before the size it asked for, is decoded as far as it goes;
//     an ID3 tag in the middle (a file joined after another, as two MP3 files put together
//     with cat) holds neither sound nor time and is dropped.
//   - Where the file stops being readable (a read error, the file's end in the middle of a
//     piece) the frames end, and so does a file that ends before the length its header
//     promises (by more than kSoundShortfallSeconds: the codecs' priming and padding make
//     the two differ by a few milliseconds; not after a piece was skipped, which may have
//     lost more than its stamps tell): the last fault says where and why.
// One thread uses a decoder.  FFmpeg's own log is silenced (for the whole process) by
// sound_decoder_open, as by video_open: what goes wrong is said by the faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr double kSoundShortfallSeconds = 0.1;

struct SoundInfo {
    int rate = 0;         // frames per second
    int channels = 0;     // samples per frame
    int64_t frames = -1;  // the length the file's header gives; -1 when it gives none
};

enum class SoundFaultKind : uint8_t {
    skipped,  // a piece that did not decode
    stopped,  // the file stops being readable here
    cut,      // the file ends here, short of the length its header gives
};

struct SoundFault {
    SoundFaultKind kind = SoundFaultKind::skipped;
    int64_t at = 0;      // the frame of the file where it happened
    int64_t frames = 0;  // skipped: the silence put in place of what did not decode
    std::string reason;  // skipped, stopped: in the libraries' words
};

// Why a file cannot be opened.
enum class SoundOpenFault : uint8_t {
    none,
    unknown_kind,  // no container or codec the libraries know
    no_sound,      // a file they read, without a sound stream (a picture, a silent video)
    undecodable,   // its sound does not decode from the start
    system,        // the system's reason (permissions, a read error)
};

struct SoundDecoder;  // the libraries' state, private to sound_decoder.cpp

// Opens path and decodes its first frames; null with *fault and *reason when it cannot.
SoundDecoder* sound_decoder_open(const char* path, SoundInfo* info, SoundOpenFault* fault,
                                 std::string* reason);
// Up to count frames into out (count x channels floats); 0 once the file has no more.
size_t sound_decoder_read(SoundDecoder* d, float* out, size_t count);
// The next fault met since the last call, in the order met; false when there is none.
bool sound_decoder_fault(SoundDecoder* d, SoundFault* fault);
// Back to the first frame (a file played again); false when the file cannot seek.
bool sound_decoder_rewind(SoundDecoder* d);
void sound_decoder_close(SoundDecoder* d);
