// The choices about capture devices that need no device: which one is the monitor, how
// long a buffer is.
#include "host/sdl/sdl_audio.h"

namespace {

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool is_monitor(const std::string& name) {
    return name.rfind("Monitor of ", 0) == 0 || ends_with(name, ".monitor");
}

}  // namespace

int pick_monitor_device(const std::vector<std::string>& names, const std::string& default_output) {
    int only = -1;
    int monitors = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& n = names[i];
        if (!default_output.empty() &&
            (n == "Monitor of " + default_output || n == default_output + ".monitor"))
            return int(i);
        if (is_monitor(n)) {
            ++monitors;
            only = int(i);
        }
    }
    return monitors == 1 ? only : -1;
}

int capture_buffer_frames(int rate) {
    int frames = 16;
    while (frames * 200 < rate)
        frames *= 2;
    return frames;
}
