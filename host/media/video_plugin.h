// The video writer (video_file.h) as a plugin: the analyzer loads libostrevan-video.so only
// when a video is asked for, since FFmpeg's libraries and the dozens they load would cost
// every other run about 20 MB of memory.  The plugin gives its calls in one table; the
// analyzer's video_library.cpp answers the calls of video_file.h through it.
#pragma once

#include "host/media/video_file.h"

// The plugin's version of this table: a table of another version is refused.
constexpr int kVideoPluginVersion = 1;

struct VideoPlugin {
    int version;
    const char* (*known_kinds)();
    bool (*check)(const VideoSettings& settings, std::string* error);
    bool (*open)(VideoFile& v, const VideoSettings& settings, std::string* error);
    bool (*is_open)(const VideoFile& v);
    bool (*add_picture)(VideoFile& v, const uint32_t* pixels, size_t stride);
    bool (*repeat_picture)(VideoFile& v);
    bool (*add_sound)(VideoFile& v, const float* samples, size_t frames);
    std::string (*error)(const VideoFile& v);
    bool (*close)(VideoFile& v, VideoSummary* summary, std::string* error);
    void (*hold_encoder)(VideoFile& v, bool held);
};

// The plugin's one exported name.
#define OSTREVAN_VIDEO_PLUGIN_ENTRY "ostrevan_video_plugin"
extern "C" const VideoPlugin* ostrevan_video_plugin();
