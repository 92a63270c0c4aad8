// Sound files in and out of the card.  A played file takes the place of the sound server on
// the line input: the card asks for its samples as it records them (sb_set_input_refill), so
// the file goes by at the card's clock, read in small pieces (host/audio/sound_reader: every
// format FFmpeg's libraries read where the video library is installed, libsndfile's
// without it), mixed to mono and resampled to the card's rate (host/audio/resampler).  What
// does not decode is said on standard error where it is met (the file and the time), once:
// a piece skipped, with silence in its place where the file's stamps say how long it was;
// the file breaking off (a read error, or an end short of its header's length), after which
// the line input is silent as after the file's end.  A recording takes
// every sample the card records from the card's tap (sb_set_recording_tap) into an
// unsigned 8-bit mono WAV file at the card's rate; its header is brought up to date with
// every piece written, so that the file is whole whenever the process ends.
#pragma once

#include <cstdint>
#include <string>

// Opens path to play on the line input (the card's line input gets it as its device); false
// with *error ("cannot play PATH: REASON", the reason in the reader's words) when it cannot.
// loop: the file starts again at its end; otherwise the line input is silent after it, said
// once on standard error.
bool player_open(const char* program_name, const std::string& path, bool loop, std::string* error);
bool player_active();
// The file played, as given, and whether its end has come (once only).
const std::string& player_path();
bool player_ended();
// A render says the file's end and its faults itself: the player keeps quiet about both.
void player_set_quiet(bool quiet);
// Whether the file met a fault (a piece that did not decode, an early end) and said so:
// never while quiet, where the render answers for the file.
bool player_faulted();
void player_close();

// Creates path exclusively (an existing file is kept) for the recording; false with *error.
bool recorder_create(const char* program_name, const std::string& path, std::string* error);
bool recorder_active();
// Whatever else takes every sample the card records (a live video's sound track): the tap
// is on while it listens, and each piece drained goes to it as well.  Null: nobody.
void recorder_listen(void (*listen)(const uint8_t* samples, size_t count));
// Whether anything takes every sample the card records (the file, a listener).
bool recorder_taps();
// Writes what the card has tapped since the last call: call often (every 20 ms or so).
void recorder_drain();
// The last samples written, the header finished, the file closed; a recording that got no
// sample is removed.
void recorder_close();
