// A sound file as the analyzer reads it: the one reader of the line input's file (--play,
// host/audio/sound_files.h) and of a render's sound track (host/render).  Where the video
// library is installed (host/core/video_library.h), every format FFmpeg's libraries read,
// through its decoder (host/media/sound_decoder.h); without it, libsndfile's formats.  The
// frames come interleaved, as floats, at the file's own rate and channels.
//
// A file that cannot be read is refused in the reader's own words, the same whichever
// library reads it: no such file; a folder, not a sound file; an empty file; not a sound
// file the program can read (naming what it reads); a file that holds no sound; a sound
// that does not decode.  Reading, it meets the faults of sound_decoder.h (libsndfile tells
// only where a file stops), which the caller takes in the order met and says in the words
// of sound_fault_text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/media/sound_decoder.h"

struct sf_private_tag;  // libsndfile's SNDFILE

struct SoundReader {
    std::string path;
    SoundInfo info;
    SoundDecoder* decoder = nullptr;  // FFmpeg's, through the video library
    sf_private_tag* file = nullptr;   // libsndfile's, without it
    int64_t read = 0;                 // frames read since the start (or the last rewind)
    bool ended = false;
    std::vector<SoundFault> faults;  // libsndfile's, met by the reader itself
    size_t faults_told = 0;
};

// Opens path for reading and reads its first frame; false with *error (the reason alone, in
// the program's words: program_name names it) when it cannot.
bool sound_reader_open(SoundReader& r, const char* program_name, const std::string& path,
                       std::string* error);
bool sound_reader_is_open(const SoundReader& r);
// Up to count frames into out (count x info.channels floats); 0 once the file has no more.
size_t sound_reader_read(SoundReader& r, float* out, size_t count);
// The next fault met since the last call; false when there is none.
bool sound_reader_fault(SoundReader& r, SoundFault* fault);
// Back to the first frame; false when the file cannot go back.
bool sound_reader_rewind(SoundReader& r);
void sound_reader_close(SoundReader& r);

// What a fault of r's file is, starting with the file's name, its times in tenths
// (clock_text, host/media/render_progress.h):
//   "mid.flac: 0:29.6 to 0:30.7 does not decode (REASON): silence in its place"
//   "mid.mp3: a piece of 26 ms at 0:29.6 does not decode (REASON): silence in its place"
//     (less than a tenth)
//   "mid.flac: a piece at 0:29.6 does not decode (REASON) and is left out"
//   "cut.flac breaks off at 0:29.9 (REASON)"
//   "cut.flac ends at 0:29.9, short of the 1:00.0 its header gives"
std::string sound_fault_text(const SoundReader& r, const SoundFault& fault);
// Whether a fault ends the file's frames (it breaks off, or ends short).
bool sound_fault_ends(const SoundFault& fault);
