// The calls of the video writer (host/media/video_file.h) in the analyzer: the plugin
// libostrevan-video.so is loaded at the first of them (host/media/video_plugin.h), from the
// executable's own folder (a build) or from the library folder of its installation, and
// each call goes on to it.  Where it cannot be loaded, the calls that can say so refuse the
// video with the reason, and the others do nothing.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "host/media/video_plugin.h"

#ifndef OSTREVAN_VIDEO_PLUGIN_FROM_BIN
#error "OSTREVAN_VIDEO_PLUGIN_FROM_BIN names the installed plugin's place from the programs'"
#endif

namespace {

constexpr const char* kPluginName = "libostrevan-video.so";

struct Library {
    bool tried = false;
    const VideoPlugin* plugin = nullptr;
    std::string why;  // why it could not be loaded
};

Library g_library;

std::string executable_folder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    const std::string exe(path, size_t(n));
    return exe.substr(0, exe.rfind('/'));
}

const VideoPlugin* plugin() {
    Library& l = g_library;
    if (l.tried)
        return l.plugin;
    l.tried = true;
    const std::string folder = executable_folder();
    void* handle = nullptr;
    for (const std::string& path :
         {folder + "/" + kPluginName,
          folder + "/" + OSTREVAN_VIDEO_PLUGIN_FROM_BIN + "/" + kPluginName}) {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr)
            break;
        if (l.why.empty())
            l.why = dlerror();
    }
    if (handle == nullptr) {
        l.why = "the video library cannot be loaded (" + l.why + ")";
        return nullptr;
    }
    using Entry = const VideoPlugin* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, OSTREVAN_VIDEO_PLUGIN_ENTRY));
    const VideoPlugin* p = entry != nullptr ? entry() : nullptr;
    if (p == nullptr || p->version != kVideoPluginVersion) {
        l.why = std::string("the video library ") + kPluginName + " is not this program's";
        return nullptr;
    }
    l.plugin = p;
    return p;
}

bool refuse(const VideoSettings& s, std::string* error) {
    *error = "cannot write " + s.path + ": " + g_library.why;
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
    return plugin() != nullptr ? plugin()->error(v) : g_library.why;
}

bool video_close(VideoFile& v, VideoSummary* summary, std::string* error) {
    if (plugin() == nullptr) {
        *error = g_library.why;
        return false;
    }
    return plugin()->close(v, summary, error);
}

void video_hold_encoder(VideoFile& v, bool held) {
    if (plugin() != nullptr)
        plugin()->hold_encoder(v, held);
}
