// One recording stream from the desktop's sound server (libpulse: PulseAudio, or PipeWire
// through its pulse server), resampled to the card's rate and fed to one of the card's
// inputs.  The server's thread does the work; the program's thread asks for a stream and
// looks at its state now and then.  No server is started when none runs.
#pragma once

#include <cstdint>
#include <string>

#include "host/audio/stream_status.h"
#include "pc/sound_card.h"

// The samples one fragment of the stream brings at card_rate (about 10 ms of them).
int pulse_fragment_frames(int card_rate);
// The program's name (the client's name the server shows).
void pulse_set_program_name(const char* program_name);
// Asks for a stream from device (a source name, "@DEFAULT_MONITOR@", "@DEFAULT_SOURCE@")
// into input at card_rate, replacing any stream there is, and connects to the server first
// when there is no connection.  The answer comes later in pulse_status.
void pulse_open(pc::CardInput input, const std::string& device, int card_rate);
// Pauses the stream (the server sends nothing, the thread sleeps) or lets it go on; a stream
// opened while paused starts paused.
void pulse_pause(bool paused);
// Ends the stream; the connection to the server stays.
void pulse_close();
// Ends the stream and the connection.
void pulse_shutdown();
StreamStatus pulse_status();
// Whether, since the last call, a source came up or the default output (for the line
// input) or source (for the microphone) changed.
bool pulse_take_source_added();
bool pulse_take_default_changed();
