/*
 * Feeds the sound card's line and microphone inputs from two SDL capture devices, opened while the
 * card reports a recording rate. audio_follow_card compares that rate with g_open_rate and, on a
 * change, closes both devices and opens them at the new one; SDL then hands the samples to
 * on_capture.
 */
#include "host/sdl/sdl_audio.h"

#include <SDL.h>

#include <cstdio>

#include "pc/sound_card.h"

namespace {

struct Capture {
    pc::CardInput input;
    SDL_AudioDeviceID device = 0;
};

Capture g_line{pc::kCardLine};
Capture g_mic{pc::kCardMicrophone};
int g_open_rate = 0;
const char* g_program_name = "";

// Runs on SDL's audio thread. The samples are 8-bit mono, so len in bytes is also their number.
void on_capture(void* userdata, Uint8* stream, int len) {
    auto* c = static_cast<Capture*>(userdata);
    if (len > 0)
        pc::sb_feed_samples(c->input, stream, size_t(len));
}

void close_capture(Capture& c) {
    if (c.device != 0) {
        SDL_CloseAudioDevice(c.device);
        c.device = 0;
    }
    pc::sb_set_input_device(c.input, false);
}

// name null: the default recording device.
void open_capture(Capture& c, const char* name, int rate) {
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_U8;
    want.channels = 1;
    want.samples = Uint16(capture_buffer_frames(rate));
    want.callback = on_capture;
    want.userdata = &c;
    SDL_AudioSpec have{};
    // The final 0 allows no format changes: SDL converts whatever the device records to the format
    // asked for.
    c.device = SDL_OpenAudioDevice(name, 1, &want, &have, 0);
    if (c.device == 0) {
        std::fprintf(stderr, "%s: no recording from %s: %s\n", g_program_name,
                     name != nullptr ? name : "the default recording device", SDL_GetError());
        pc::sb_set_input_device(c.input, false);
        return;
    }
    // The device opens paused, so the card knows of the input before its first samples arrive.
    pc::sb_set_input_device(c.input, true);
    SDL_PauseAudioDevice(c.device, 0);
}

std::string default_output_name() {
    std::string result;
    char* name = nullptr;
    SDL_AudioSpec format{};
    if (SDL_GetDefaultAudioInfo(&name, &format, 0) == 0 && name != nullptr) {
        result = name;
        SDL_free(name);
    }
    return result;
}

void open_all(int rate) {
    std::vector<std::string> names;
    int count = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < count; ++i) {
        const char* n = SDL_GetAudioDeviceName(i, 1);
        names.push_back(n != nullptr ? n : "");
    }
    int monitor = pick_monitor_device(names, default_output_name());
    open_capture(g_line, monitor >= 0 ? names[size_t(monitor)].c_str() : nullptr, rate);
    open_capture(g_mic, nullptr, rate);
}

}  // namespace

void audio_set_program_name(const char* program_name) {
    g_program_name = program_name;
}

void audio_follow_card() {
    int rate = int(pc::sb_recording_rate());
    if (rate == g_open_rate)
        return;
    audio_close_all();
    if (rate > 0)
        open_all(rate);
    // Set last, since audio_close_all zeroes it. It is kept even when a device failed to open, so
    // that device is not tried again at every call.
    g_open_rate = rate;
}

void audio_device_removed(unsigned device_id) {
    // 0 marks a closed capture and would match one below.
    if (device_id == 0)
        return;
    for (Capture* c : {&g_line, &g_mic}) {
        if (c->device == device_id) {
            std::fprintf(stderr, "%s: a recording device went away; its input is quiet\n",
                         g_program_name);
            close_capture(*c);
            pc::sb_input_device_lost(c->input);
        }
    }
}

void audio_close_all() {
    close_capture(g_line);
    close_capture(g_mic);
    g_open_rate = 0;
}
