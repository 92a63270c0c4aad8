#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "host/core/video_library.h"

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

}  // namespace

const VideoPlugin* video_library() {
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
    l.why.clear();
    l.plugin = p;
    return p;
}

const std::string& video_library_missing() {
    return g_library.why;
}
