// The video library, the plugin libostrevan-video.so (host/media/video_plugin.h): loaded at
// the first call, from the executable's own folder (a build) or from the library folder of
// its installation, and kept to the end of the process.  Loading it costs the process
// FFmpeg's libraries and the dozens they load (about 26 MB of resident memory), so only a
// video and a played sound file ask for it.
#pragma once

#include <string>

#include "host/media/video_plugin.h"

// The plugin's table; null when it cannot be loaded.
const VideoPlugin* video_library();
// Why it cannot be loaded ("the video library cannot be loaded (REASON)"); empty while it is
// loaded or has not been asked for.
const std::string& video_library_missing();
