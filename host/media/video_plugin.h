// The video library as a plugin: the analyzer loads libostrevan-video.so only when a video
// is asked for or a sound file is played, since FFmpeg's libraries and the dozens they load
// would cost every other run about 26 MB of resident memory.  The plugin gives its calls in
// one table: the video writer's (video_file.h), which the analyzer's video_library.cpp
// answers through it, and the sound files' decoder (sound_decoder.h), which host/audio's
// reader uses where it is loaded.
#pragma once

#include "host/media/sound_decoder.h"
#include "host/media/video_file.h"

// The plugin's version of this table: a table of another version is refused.
constexpr int kVideoPluginVersion = 2;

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
    SoundDecoder* (*sound_open)(const char* path, SoundInfo* info, SoundOpenFault* fault,
                                std::string* reason);
    size_t (*sound_read)(SoundDecoder* d, float* out, size_t count);
    bool (*sound_fault)(SoundDecoder* d, SoundFault* fault);
    bool (*sound_rewind)(SoundDecoder* d);
    void (*sound_close)(SoundDecoder* d);
};

// The plugin's one exported name.
#define OSTREVAN_VIDEO_PLUGIN_ENTRY "ostrevan_video_plugin"
extern "C" const VideoPlugin* ostrevan_video_plugin();
