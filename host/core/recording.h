// The recording's life: the sound card's inputs fed from the desktop's sound server, one
// stream for the input the card records now, while it records.  The line input records the
// monitor of the default output ("@DEFAULT_MONITOR@"), the microphone the default source
// ("@DEFAULT_SOURCE@"), each following the default when the user changes it, or the source
// named by OSTREVAN_LINE_SOURCE / OSTREVAN_MIC_SOURCE (a name as `pactl list short sources`
// shows it).  A pulse server is asked first, then PipeWire through its own library; only
// where no sound server has answered in this run does SDL audio capture (ALSA) record
// instead (host/audio).  A stream that ends (the server restarts, the device goes away)
// leaves its input quiet, and the core tries again every 1.5 s and at once when a source
// comes up.  A sound file played (--play) takes the sound server's place on the line
// input; a recording (--record) gets what the card records (host/audio/sound_files).
// Messages go to standard error, once for each change, and the face's title names what the
// selected input records.
#pragma once

#include <cstdint>

// The sound files of the command line (options.h), opened before the machine starts: false,
// the reason said on standard error, when one cannot be (*status is then the process's exit
// status).
struct SoundFileOptions;
bool recording_open_files(const char* program_name, const SoundFileOptions& files, int* status);
// The recording's last samples written and both files closed, after the program ended.
void recording_close_files();

// The program's name, which starts the messages and the title; set_title (may be null)
// names the selected input's source.
void recording_start(const char* program_name, void (*set_title)(const char* title));
// Opens, switches, retries and closes the stream to follow the card: call often (every
// 20 ms or so) from the program's thread, now_ns on the monotonic clock.
void recording_follow_card(int64_t now_ns);
// While the program waits for a key (the help page) or only tests the keyboard (a frozen
// picture), nothing looks at the samples before a key comes: the sound server's stream is
// paused, and the card's clock waits for its samples (sb_set_input_hold) instead of recording
// the gap as silence, so that the frames after the key find the samples from before and then
// the new ones, without a gap.  The card keeps waiting for the stream's samples for a moment
// after the still picture.  Never while a recording (--record) takes every sample.
void recording_set_still(bool still, int64_t now_ns);
// Where no sound server is followed (a render on a virtual clock): only the sound files
// follow the card (what it recorded goes into the WAV file).
void recording_follow_files(int64_t now_ns);
void recording_close_all();
