// SDL's audio capture (ALSA), the driver for where no sound server answers: one capture
// device for the input the card records, unsigned 8-bit mono at the card's rate, fed to that
// input from SDL's audio thread.  The line input records the monitor of the default output
// where SDL lists one, else the default recording device; a device named by the host (a
// name as the list gives it) is recorded instead.  The device's comings and goings are
// watched on SDL's event queue (an event watch, so that a window's event loop need not hand
// them over) and taken by the recording on the program's thread.
#pragma once

#include <string>
#include <vector>

// Which capture device records what the default output plays: the index in names of the
// monitor of default_output ("Monitor of NAME", or NAME.monitor), else of the only monitor
// there is; -1 when there is none (the default recording device is used then).
int pick_monitor_device(const std::vector<std::string>& names, const std::string& default_output);

// Capture buffer length in sample frames for a rate: the smallest power of two that lasts at
// least 5 ms (so at most 10 ms).
int capture_buffer_frames(int rate);
