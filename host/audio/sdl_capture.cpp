/*
 * Records from an SDL capture device straight into one of the card's inputs, with SDL converting
 * to the card's format and rate. Opening starts SDL's audio on first use, installs an event watch
 * and, for the line input, looks for a monitor of the default output. From then on SDL's audio
 * thread hands samples to the card, while the watch notes devices that come and go in two atomics.
 * The take functions collect those notes, and a removal of the open device closes it. Shutdown
 * undoes the steps, after which opening can start afresh.
 */
#include "host/audio/sdl_capture.h"

#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <cstring>

namespace {

struct Capture {
    bool up = false;  // SDL's audio subsystem is started
    // Zero means no device is open; SDL does not hand out 0 as an id.
    SDL_AudioDeviceID device = 0;
    // The callback reads this through a pointer, so it has to live as long as the device.
    pc::CardInput input = pc::kCardMicrophone;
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

std::string default_output_name() {
    std::string result;
    char* name = nullptr;
    SDL_AudioSpec format{};
    // The last argument asks for the output side. SDL allocates the name, so it is copied and then
    // freed; a failure gives an empty string.
    if (SDL_GetDefaultAudioInfo(&name, &format, 0) == 0 && name != nullptr) {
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

std::string sdl_capture_open(pc::CardInput input, int rate) {
    Capture& c = g_capture;
    if (!c.up) {
        quiet_alsa_messages();
        // Hints are set before the subsystem starts, since SDL reads them while it sets up and
        // lists its devices.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_AUDIO_INCLUDE_MONITORS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return "";
        c.up = true;
    }
    if (!c.watching) {
        SDL_AddEventWatch(watch_devices, nullptr);
        c.watching = true;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    // These drivers have no real recording device behind them, so they count as a failure.
    if (driver == nullptr || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "disk") == 0)
        return "";
    std::string name;
    if (input == pc::kCardLine) {
        std::vector<std::string> names;
        int count = SDL_GetNumAudioDevices(1);
        for (int i = 0; i < count; ++i) {
            const char* n = SDL_GetAudioDeviceName(i, 1);
            names.push_back(n != nullptr ? n : "");
        }
        int monitor = pick_monitor_device(names, default_output_name());
        // With no monitor picked the name stays empty, and the default recording device is opened
        // instead.
        if (monitor >= 0)
            name = names[size_t(monitor)];
    }
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_U8;
    want.channels = 1;
    want.samples = Uint16(capture_buffer_frames(rate));
    want.callback = on_capture;
    // Set before opening, because the callback may use it as soon as the device runs.
    c.input = input;
    want.userdata = &c.input;
    SDL_AudioSpec have{};
    c.device = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 1, &want, &have, 0);
    if (c.device == 0)
        return "";
    // SDL opens devices paused; this starts the callbacks.
    SDL_PauseAudioDevice(c.device, 0);
    return name.empty() ? std::string("the default recording device") : name;
}

bool sdl_capture_active() {
    return g_capture.device != 0;
}

void sdl_capture_close() {
    Capture& c = g_capture;
    if (c.device != 0) {
        // No callback is running any more once this returns.
        SDL_CloseAudioDevice(c.device);
        c.device = 0;
    }
}

namespace {

// The watch has seen the devices' events; nobody else may drain the queue (in a terminal),
// so they go from it here.
void flush_device_events() {
    if (g_capture.up)
        SDL_FlushEvents(SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED);
}

}  // namespace

bool sdl_capture_take_removed() {
    Capture& c = g_capture;
    flush_device_events();
    // The id is consumed whether it matches or not, so a late notice about a device closed earlier
    // cannot touch the present one.
    const uint32_t id = c.removed.exchange(0);
    if (id == 0 || c.device == 0 || id != c.device)
        return false;
    sdl_capture_close();
    return true;
}

bool sdl_capture_take_added() {
    flush_device_events();
    return g_capture.added.exchange(false);
}

void sdl_capture_shutdown() {
    Capture& c = g_capture;
    // The device goes first, then the watch, and the subsystem both depend on last.
    sdl_capture_close();
    if (c.watching)
        SDL_DelEventWatch(watch_devices, nullptr);
    c.watching = false;
    if (c.up)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    c.up = false;
}
