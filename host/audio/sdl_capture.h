// SDL's audio capture (ALSA), for where no sound server answers: one capture device for the
// input the card records, unsigned 8-bit mono at the card's rate, fed to that input from
// SDL's audio thread.  The line input records the monitor of the default output where SDL
// lists one, else the default recording device.  The device's comings and goings are
// watched on SDL's event queue (an event watch, so that a window's event loop need not hand
// them over) and taken by the recording on the program's thread.
#pragma once

#include <string>
#include <vector>

#include "pc/sound_card.h"

// Which capture device records what the default output plays: the index in names of the
// monitor of default_output ("Monitor of NAME", or NAME.monitor), else of the only monitor
// there is; -1 when there is none (the default recording device is used then).
int pick_monitor_device(const std::vector<std::string>& names, const std::string& default_output);

// Capture buffer length in sample frames for a rate: the smallest power of two that lasts at
// least 5 ms (so at most 10 ms).
int capture_buffer_frames(int rate);

// Opens the capture for input at rate (SDL's audio subsystem is started the first time);
// the label of what it records, empty when it cannot.
std::string sdl_capture_open(pc::CardInput input, int rate);
// Whether a capture device is open now.
bool sdl_capture_active();
void sdl_capture_close();
// Since the last call: whether the open device went away (it is closed then), and whether a
// capture device came.
bool sdl_capture_take_removed();
bool sdl_capture_take_added();
// The device closed and SDL's audio subsystem ended.
void sdl_capture_shutdown();
