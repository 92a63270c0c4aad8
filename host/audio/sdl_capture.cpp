#include "host/audio/sdl_capture.h"

#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <cstring>

#include "host/audio/source_driver.h"

namespace {

struct Capture {
    bool up = false;       // SDL's audio subsystem is started
    bool answers = false;  // with a driver that records (not the dummy or the disk)
    SDL_AudioDeviceID device = 0;
    pc::CardInput input = pc::kCardMicrophone;
    std::string label;    // what the open device records
    bool named = false;   // the device was named (not a default)
    bool failed = false;  // the last open failed, or the device went away
    std::string error;
    bool watching = false;
    std::atomic<uint32_t> removed{0};  // the id of a capture device that went away
    std::atomic<bool> added{false};
};

Capture g_capture;

// ALSA prints its own complaints on standard error when there is no sound card or server to
// record from; the recording says once what it could not open instead.  The library is the
// one SDL loads, so the quiet handler stays in place for it.
void quiet_alsa_messages_handler(const char*, int, const char*, int, const char*, ...) {}

void quiet_alsa_messages() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (alsa == nullptr)
        return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set != nullptr)
        set(quiet_alsa_messages_handler);
}

// On whichever thread SDL pushes the event from.
int watch_devices(void*, SDL_Event* e) {
    if (e->type == SDL_AUDIODEVICEREMOVED && e->adevice.iscapture != 0)
        g_capture.removed.store(e->adevice.which);
    if (e->type == SDL_AUDIODEVICEADDED && e->adevice.iscapture != 0)
        g_capture.added.store(true);
    // SDL ignores what an event watch returns.
    return 0;
}

void on_capture(void* userdata, Uint8* stream, int len) {
    auto* input = static_cast<pc::CardInput*>(userdata);
    // The device is opened as unsigned 8-bit mono with no changes allowed, so a byte is a sample
    // and len is the count of samples.
    if (len > 0)
        pc::sb_feed_samples(*input, stream, size_t(len));
}

// The default output's (capture false) or recording device's name, empty when SDL names none.
std::string default_device(bool capture) {
    std::string result;
    char* name = nullptr;
    SDL_AudioSpec format{};
    if (SDL_GetDefaultAudioInfo(&name, &format, capture ? 1 : 0) == 0 && name != nullptr) {
        result = name;
        SDL_free(name);
    }
    return result;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool is_monitor(const std::string& name) {
    return name.rfind("Monitor of ", 0) == 0 || ends_with(name, ".monitor");
}

}  // namespace

// A monitor of the default output wins at once. Without a match a monitor is taken only when it is
// the sole one: "Mic" and "Monitor of A" with default "B" give 1, but a further "Monitor of C"
// gives -1, as the choice would be a guess.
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
    // The smallest power of two from 16 up that lasts at least 5 ms: at 11025 Hz, 32 * 200 = 6400
    // falls short and 64 * 200 = 12800 suffices, so 64.
    int frames = 16;
    while (frames * 200 < rate)
        frames *= 2;
    return frames;
}

namespace {

// SDL's audio subsystem started; false when it cannot record here.
bool start() {
    Capture& c = g_capture;
    if (!c.up) {
        quiet_alsa_messages();
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_AUDIO_INCLUDE_MONITORS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        c.up = true;
        const char* driver = SDL_GetCurrentAudioDriver();
        c.answers = driver != nullptr && std::strcmp(driver, "dummy") != 0 &&
                    std::strcmp(driver, "disk") != 0;
    }
    if (!c.watching) {
        SDL_AddEventWatch(watch_devices, nullptr);
        c.watching = true;
    }
    return c.answers;
}

std::vector<std::string> capture_devices() {
    std::vector<std::string> names;
    int count = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < count; ++i) {
        const char* n = SDL_GetAudioDeviceName(i, 1);
        names.push_back(n != nullptr ? n : "");
    }
    return names;
}

void list(SourceList* list) {
    *list = {};
    if (!start()) {
        list->answer = SourceAnswer::none;
        return;
    }
    // ALSA without a sound card still starts: with no device to record, SDL has nothing to
    // offer, and counts as not answering.
    const std::vector<std::string> names = capture_devices();
    if (names.empty()) {
        list->answer = SourceAnswer::none;
        return;
    }
    list->answer = SourceAnswer::listed;
    const int monitor = pick_monitor_device(names, default_device(false));
    const std::string microphone = default_device(true);
    for (size_t i = 0; i < names.size(); ++i) {
        SourceInfo info{names[i], names[i]};
        info.default_line = int(i) == monitor;
        info.default_mic = names[i] == microphone;
        list->sources.push_back(info);
    }
}

void close() {
    Capture& c = g_capture;
    if (c.device != 0) {
        SDL_CloseAudioDevice(c.device);
        c.device = 0;
    }
    c.failed = false;
}

void open(pc::CardInput input, const std::string& device, int rate) {
    Capture& c = g_capture;
    close();
    c.failed = true;
    c.error = "no capture device";
    if (!start())
        return;
    std::string name;
    c.named = device != kDefaultMonitor && device != kDefaultSource;
    if (c.named) {
        name = device;
    } else if (input == pc::kCardLine) {
        std::vector<std::string> names = capture_devices();
        int monitor = pick_monitor_device(names, default_device(false));
        if (monitor >= 0)
            name = names[size_t(monitor)];
    }
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_U8;
    want.channels = 1;
    want.samples = Uint16(capture_buffer_frames(rate));
    want.callback = on_capture;
    c.input = input;
    want.userdata = &c.input;
    SDL_AudioSpec have{};
    c.device = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 1, &want, &have, 0);
    if (c.device == 0) {
        c.error = SDL_GetError();
        return;
    }
    c.failed = false;
    SDL_PauseAudioDevice(c.device, 0);
    c.label = name.empty() ? std::string("the default recording device") : name;
}

// The watch has seen the devices' events; nobody else may drain the queue (in a terminal),
// so they go from it here.
void flush_device_events() {
    if (g_capture.up)
        SDL_FlushEvents(SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED);
}

StreamStatus status() {
    Capture& c = g_capture;
    flush_device_events();
    const uint32_t id = c.removed.exchange(0);
    if (id != 0 && c.device != 0 && id == c.device) {
        close();
        c.failed = true;
        c.error = "the device went away";
    }
    StreamStatus s;
    s.server = c.answers;
    // Where a default cannot be recorded SDL records nothing: as if it did not answer.
    s.no_server = !c.answers || (c.failed && !c.named);
    s.recording = c.device != 0;
    s.failed = c.failed;
    s.error = c.error;
    s.label_known = s.recording;
    s.label = c.label;
    return s;
}

SourceChanges take_changes() {
    flush_device_events();
    SourceChanges changes;
    changes.sources = g_capture.added.exchange(false);
    return changes;
}

// The device closed and SDL's audio subsystem ended.
void shutdown() {
    Capture& c = g_capture;
    close();
    if (c.watching)
        SDL_DelEventWatch(watch_devices, nullptr);
    c.watching = false;
    if (c.up)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    c.up = false;
    c.answers = false;
}

}  // namespace

extern const SourceDriver kSdlSource;
// clang-format off
const SourceDriver kSdlSource{
    .name = "sdl", .system = "SDL", .how = " through SDL", .server = false,
    .fragment_frames = capture_buffer_frames, .list = list, .open = open, .close = close,
    .shutdown = shutdown, .status = status, .take_changes = take_changes};
// clang-format on
