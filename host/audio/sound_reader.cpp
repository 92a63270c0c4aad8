#include "host/audio/sound_reader.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "host/core/video_library.h"
#include "host/media/render_progress.h"

namespace {

constexpr const char* kFfmpegFormats =
    "MP3, AAC (.m4a), Opus, Ogg Vorbis, FLAC, WAV, the sound track of a video file and the "
    "other formats of FFmpeg's libraries";
constexpr const char* kSndfileFormats =
    "WAV, FLAC, Ogg Vorbis and Opus, MP3, AIFF and the other formats of libsndfile";

// libsndfile's words without their frame: "Error : flac decoder lost sync." is "flac
// decoder lost sync".
std::string sndfile_words(SNDFILE* f) {
    std::string s = sf_strerror(f);
    const std::string prefix = "Error : ";
    if (s.rfind(prefix, 0) == 0)
        s.erase(0, prefix.size());
    while (!s.empty() && (s.back() == '.' || s.back() == '\n'))
        s.pop_back();
    return s;
}

std::string unknown_kind(const char* program_name, bool with_ffmpeg) {
    std::string s = std::string("not a sound file ") + program_name + " can read";
    if (with_ffmpeg)
        return s + " (it reads " + kFfmpegFormats + ")";
    return s +
           " without its video library libostrevan-video.so, which cannot be loaded (it reads " +
           kSndfileFormats + ")";
}

// What the file is, before any library looks at it: false with the reason when it is no
// file to read.
bool readable_file(const std::string& path, std::string* error) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        *error = errno == ENOENT || errno == ENOTDIR ? std::string("no such file")
                 : errno == EACCES                   ? std::string("no permission to read it")
                                                     : std::string(std::strerror(errno));
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = "a folder, not a sound file";
        return false;
    }
    if (access(path.c_str(), R_OK) != 0) {
        *error = errno == EACCES ? std::string("no permission to read it")
                                 : std::string(std::strerror(errno));
        return false;
    }
    if (S_ISREG(st.st_mode) && st.st_size == 0) {
        *error = "an empty file, not a sound file";
        return false;
    }
    return true;
}

bool open_with_ffmpeg(SoundReader& r, const VideoPlugin& p, const char* program_name,
                      std::string* error) {
    SoundOpenFault fault = SoundOpenFault::none;
    std::string reason;
    r.decoder = p.sound_open(r.path.c_str(), &r.info, &fault, &reason);
    if (r.decoder != nullptr)
        return true;
    switch (fault) {
        case SoundOpenFault::unknown_kind:
            *error = unknown_kind(program_name, true);
            break;
        case SoundOpenFault::no_sound:
            *error = "it holds no sound";
            break;
        case SoundOpenFault::undecodable:
            *error = "its sound does not decode (" + reason + ")";
            break;
        default:
            *error = reason;
            break;
    }
    return false;
}

bool open_with_sndfile(SoundReader& r, const char* program_name, std::string* error) {
    SF_INFO info{};
    r.file = sf_open(r.path.c_str(), SFM_READ, &info);
    if (r.file == nullptr) {
        const int code = sf_error(nullptr);
        *error = code == SF_ERR_UNRECOGNISED_FORMAT ? unknown_kind(program_name, false)
                 : code == SF_ERR_SYSTEM
                     ? sndfile_words(nullptr)
                     : "its sound does not decode (" + sndfile_words(nullptr) + ")";
        return false;
    }
    r.info.rate = info.samplerate;
    r.info.channels = info.channels;
    r.info.frames = info.frames > 0 ? int64_t(info.frames) : -1;
    // Its first frame, so that a sound that does not decode is refused now.
    std::vector<float> first(size_t(info.channels > 0 ? info.channels : 1));
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames <= 0) {
        *error = "it holds no sound";
    } else if (sf_readf_float(r.file, first.data(), 1) != 1 || sf_seek(r.file, 0, SEEK_SET) != 0) {
        *error = "its sound does not decode (" + sndfile_words(r.file) + ")";
    } else {
        return true;
    }
    sf_close(r.file);
    r.file = nullptr;
    return false;
}

void add_fault(SoundReader& r, SoundFaultKind kind, const std::string& reason) {
    SoundFault f;
    f.kind = kind;
    f.at = r.read;
    f.reason = reason;
    r.faults.push_back(f);
}

}  // namespace

bool sound_reader_open(SoundReader& r, const char* program_name, const std::string& path,
                       std::string* error) {
    sound_reader_close(r);
    r = SoundReader{};
    r.path = path;
    if (!readable_file(path, error))
        return false;
    const VideoPlugin* p = video_library();
    return p != nullptr ? open_with_ffmpeg(r, *p, program_name, error)
                        : open_with_sndfile(r, program_name, error);
}

bool sound_reader_is_open(const SoundReader& r) {
    return r.decoder != nullptr || r.file != nullptr;
}

size_t sound_reader_read(SoundReader& r, float* out, size_t count) {
    if (r.ended || count == 0)
        return 0;
    size_t n = 0;
    if (r.decoder != nullptr) {
        n = video_library()->sound_read(r.decoder, out, count);
    } else if (r.file != nullptr) {
        const sf_count_t got = sf_readf_float(r.file, out, sf_count_t(count));
        n = got > 0 ? size_t(got) : 0;
        if (n == 0) {
            const int64_t short_by = int64_t(kSoundShortfallSeconds * r.info.rate);
            if (sf_error(r.file) != SF_ERR_NO_ERROR)
                add_fault(r, SoundFaultKind::stopped, sndfile_words(r.file));
            else if (r.info.frames > 0 && r.read < r.info.frames - short_by)
                add_fault(r, SoundFaultKind::cut, "");
        }
    }
    r.read += int64_t(n);
    r.ended = n == 0;
    return n;
}

bool sound_reader_fault(SoundReader& r, SoundFault* fault) {
    if (r.decoder != nullptr)
        return video_library()->sound_fault(r.decoder, fault);
    if (r.faults_told >= r.faults.size())
        return false;
    *fault = r.faults[r.faults_told++];
    return true;
}

bool sound_reader_rewind(SoundReader& r) {
    bool ok = false;
    if (r.decoder != nullptr)
        ok = video_library()->sound_rewind(r.decoder);
    else if (r.file != nullptr)
        ok = sf_seek(r.file, 0, SEEK_SET) == 0;
    if (ok) {
        r.read = 0;
        r.ended = false;
    }
    return ok;
}

void sound_reader_close(SoundReader& r) {
    if (r.decoder != nullptr)
        video_library()->sound_close(r.decoder);
    if (r.file != nullptr)
        sf_close(r.file);
    r.decoder = nullptr;
    r.file = nullptr;
}

std::string sound_fault_text(const SoundReader& r, const SoundFault& f) {
    const double rate = r.info.rate > 0 ? double(r.info.rate) : 1.0;
    const std::string at = clock_text(double(f.at) / rate, 1);
    const std::string because = " does not decode (" + f.reason + ")";
    switch (f.kind) {
        case SoundFaultKind::skipped:
            if (f.frames * 10 >= int64_t(rate))
                return r.path + ": " + at + " to " + clock_text(double(f.at + f.frames) / rate, 1) +
                       because + ": silence in its place";
            if (f.frames > 0)
                return r.path + ": a piece of " +
                       std::to_string(
                           std::max<int64_t>(1, std::llround(double(f.frames) * 1000 / rate))) +
                       " ms at " + at + because + ": silence in its place";
            return r.path + ": a piece at " + at + because + " and is left out";
        case SoundFaultKind::stopped:
            return r.path + " breaks off at " + at + " (" + f.reason + ")";
        case SoundFaultKind::cut:
            return r.path + " ends at " + at + ", short of the " +
                   clock_text(double(r.info.frames) / rate, 1) + " its header gives";
    }
    return r.path;
}

bool sound_fault_ends(const SoundFault& f) {
    return f.kind != SoundFaultKind::skipped;
}
