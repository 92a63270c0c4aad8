// The sound card's inputs fed from the desktop's sound server: one stream, for the input the
// card records now, while it records.  The line input records the monitor of the default
// output ("@DEFAULT_MONITOR@"), the microphone the default source ("@DEFAULT_SOURCE@"),
// each following the default when the user changes it, or the source named by
// OSTREVAN_LINE_SOURCE / OSTREVAN_MIC_SOURCE (a name as `pactl list short sources` shows it).
// The server's rate is resampled to the card's (host/audio).  Only where no sound server
// has answered in this run does SDL audio capture (ALSA) record instead.  A stream that ends
// (the server restarts, the device goes away) leaves its input quiet, and the host tries
// again every 1.5 s and at once when a source comes up.  A sound file played (--play) takes
// the sound server's place on the line input; a recording (--record) gets what the card
// records (host/audio/sound_files).  Messages go to standard error, once
// for each change, and the window's title names what the selected input records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Which capture device records what the default output plays: the index in names of the
// monitor of default_output ("Monitor of NAME", or NAME.monitor), else of the only monitor
// there is; -1 when there is none (the default recording device is used then).
int pick_monitor_device(const std::vector<std::string>& names, const std::string& default_output);

// Capture buffer length in sample frames for a rate: the smallest power of two that lasts at
// least 5 ms (so at most 10 ms).
int capture_buffer_frames(int rate);

// What the host does with the title: set_title(ctx, text) names the selected input's source.
struct AudioHooks {
    void* ctx = nullptr;
    void (*set_title)(void* ctx, const char* title) = nullptr;
};

// The sound files of the command line (host_options.h), opened before the machine starts:
// false, the reason said on standard error, when one cannot be (*status is then the
// process's exit status).
struct SoundFileOptions;
bool audio_open_files(const char* program_name, const SoundFileOptions& files, int* status);
// The recording's last samples written and both files closed, after the program ended.
void audio_close_files();

// The program's name, which starts the messages and the window's title.
void audio_start(const char* program_name, AudioHooks hooks);
// Opens, switches, retries and closes the stream to follow the card: call often (every
// 20 ms or so) from the program's thread, now_ns on the monotonic clock.
void audio_follow_card(int64_t now_ns);
// An SDL audio device went away or came (SDL_AUDIODEVICEREMOVED / ADDED with iscapture).
void audio_device_removed(unsigned device_id);
void audio_device_added();
// While the program waits for a key (the help page) or only tests the keyboard (a frozen
// picture), nothing looks at the samples before a key comes: the sound server's stream is
// paused, and the card's clock waits for its samples (sb_set_input_hold) instead of recording
// the gap as silence, so that the frames after the key find the samples from before and then
// the new ones, without a gap.  The card keeps waiting for the stream's samples for a moment
// after the still picture.  Never while a recording (--record) takes every sample.
void audio_set_still(bool still, int64_t now_ns);
void audio_close_all();
