// The sound card's inputs fed by SDL audio capture: the line input records what the
// computer plays (the default output's monitor) where there is one, the microphone the
// default recording device.  Samples go from SDL's capture thread to the card's lock-free
// rings as unsigned 8-bit mono at the card's rate; the sound server converts.
#pragma once

#include <string>
#include <vector>

// Which capture device records what the default output plays: the index in names of the
// monitor of default_output ("Monitor of NAME", or NAME.monitor), else of the only monitor
// there is; -1 when there is none (the default recording device is used then).
int pick_monitor_device(const std::vector<std::string>& names, const std::string& default_output);

// Capture buffer length in sample frames for a rate: the largest power of two that lasts at
// most 5 ms, at least 16.
int capture_buffer_frames(int rate);

// The program's name, which starts the messages about capture devices.
void audio_set_program_name(const char* program_name);
// Opens, reopens and closes the capture devices to follow the card: call often from the
// program's thread.  SDL's audio subsystem must be up.
void audio_follow_card();
// An audio device went away (SDL_AUDIODEVICEREMOVED with iscapture): its input turns quiet.
void audio_device_removed(unsigned device_id);
void audio_close_all();
