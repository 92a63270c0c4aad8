// The recording's life: the sound card's inputs fed from the desktop's sound system, one
// stream for the input the card records now, while it records.  The sound systems are
// drivers of one record (host/audio/source_driver.h), asked in the order of their table: a
// pulse server first, then PipeWire through its own library, then JACK; only where no sound
// server has answered in this run does SDL audio capture (ALSA) record instead.  The first
// that answers is the one recorded through.
//
// The line input records the monitor of the default output, the microphone the default
// source, each following the default when the user changes it, or the source chosen for it:
// on the command line (--line-source, --mic-source), else in the environment
// (OSTREVAN_LINE_SOURCE, OSTREVAN_MIC_SOURCE), else by key in an earlier run (Tab and
// Shift+Tab, kept in the user's configuration folder: host/core/source_choices.h).  A chosen
// source that is not there leaves its input quiet, said once, until it comes.  A stream that
// ends (the server restarts, the device goes away) leaves its input quiet, and the core
// tries again every 1.5 s and at once when a source comes up.  A sound file played (--play)
// takes the sound system's place on the line input; a recording (--record) gets what the
// card records (host/audio/sound_files).  Messages go to standard error, once for each
// change, and the face's title names what the selected input records.
#pragma once

#include <cstdint>

// The sound files of the command line (options.h), opened before the machine starts: false,
// the reason said on standard error, when one cannot be (*status is then the process's exit
// status).
struct SoundFileOptions;
bool recording_open_files(const char* program_name, const SoundFileOptions& files, int* status);
// The recording's last samples written and both files closed, after the program ended.
void recording_close_files();

// The program's name, which starts the messages and the title; the sources the command line
// chose; set_title (may be null) names the selected input's source.
struct SourceOptions;
void recording_start(const char* program_name, const SourceOptions& sources,
                     void (*set_title)(const char* title));
// --list-sources: the sources of the first sound system that answers, with the inputs that
// record them, on standard output (status 0); where none answers, what was tried on standard
// error (status 1).
int recording_list_sources(const char* program_name, const SourceOptions& sources);
// Tab (direction 1) and Shift+Tab (-1): the selected input (line or microphone) records the
// next or the previous source of its sound system's list, the default first; the title says
// which at once, and the choice is kept for the next runs.  Nothing for CD, or while the
// line input plays a file, or before a sound system answered.
void recording_step_source(int direction, int64_t now_ns);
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
