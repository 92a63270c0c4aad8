// The calls of the video writer (host/media/video_file.h) in the analyzer: each goes on to
// the video library (host/core/video_library.h), loaded at the first of them.  Where it
// cannot be loaded, the calls that can say so refuse the video with the reason, and the
// others do nothing.
#include <string>

#include "host/core/video_library.h"

namespace {

const VideoPlugin* plugin() {
    return video_library();
}

bool refuse(const VideoSettings& s, std::string* error) {
    *error = "cannot write " + s.path + ": " + video_library_missing();
    return false;
}

}  // namespace

const char* video_known_kinds() {
    return plugin() != nullptr ? plugin()->known_kinds() : "";
}

bool video_check(const VideoSettings& settings, std::string* error) {
    return plugin() != nullptr ? plugin()->check(settings, error) : refuse(settings, error);
}

bool video_open(VideoFile& v, const VideoSettings& settings, std::string* error) {
    return plugin() != nullptr ? plugin()->open(v, settings, error) : refuse(settings, error);
}

bool video_is_open(const VideoFile& v) {
    return plugin() != nullptr && plugin()->is_open(v);
}

bool video_add_picture(VideoFile& v, const uint32_t* pixels, size_t stride) {
    return plugin() != nullptr && plugin()->add_picture(v, pixels, stride);
}

bool video_repeat_picture(VideoFile& v) {
    return plugin() != nullptr && plugin()->repeat_picture(v);
}

bool video_add_sound(VideoFile& v, const float* samples, size_t frames) {
    return plugin() != nullptr && plugin()->add_sound(v, samples, frames);
}

std::string video_error(const VideoFile& v) {
    return plugin() != nullptr ? plugin()->error(v) : video_library_missing();
}

bool video_close(VideoFile& v, VideoSummary* summary, std::string* error) {
    if (plugin() == nullptr) {
        *error = video_library_missing();
        return false;
    }
    return plugin()->close(v, summary, error);
}

void video_hold_encoder(VideoFile& v, bool held) {
    if (plugin() != nullptr)
        plugin()->hold_encoder(v, held);
}
