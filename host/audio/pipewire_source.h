// One recording stream from PipeWire through its own client library (libpipewire), for a
// desktop where PipeWire runs without its pulse server: resampled to the card's rate and fed
// to one of the card's inputs as the pulse path feeds it.  The line input records the
// monitor of the default output, the microphone the default source, each as the session
// manager names it when the stream opens; a node named by the host is recorded instead.  The loop's
// thread does the work; the program's thread asks for a stream and looks at its state now and then.
// No server is started when none runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/audio/stream_status.h"
#include "pc/sound_card.h"

// The program's name (the client's and the stream's name the server shows).
void pipewire_set_program_name(const char* program_name);
// Asks for a stream from device into input at card_rate, replacing any stream there is, and
// connects to the server first when there is no connection.  device is "@DEFAULT_MONITOR@"
// (the default output's monitor), "@DEFAULT_SOURCE@" or a node's name; a name that ends in
// ".monitor" where no node has it names the monitor of the output before it.  The answer
// comes later in pipewire_status.
void pipewire_open(pc::CardInput input, const std::string& device, int card_rate);
// Pauses the stream (the graph leaves it out, its thread sleeps) or lets it go on; a stream
// opened while paused starts paused.
void pipewire_pause(bool paused);
// Ends the stream; the connection to the server stays.
void pipewire_close();
// Ends the stream and the connection.
void pipewire_shutdown();
StreamStatus pipewire_status();
// Whether, since the last call, a source or an output came up, or the default output (for
// the line input) or source (for the microphone) changed.
bool pipewire_take_source_added();
bool pipewire_take_default_changed();
