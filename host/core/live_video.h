// A live video (--video OUT without --play): what the analyzer shows while it runs, as it is
// shown, at a constant frame rate (--fps; a picture that did not change is repeated), at
// --scale times the 672 x 512 frame, with the sound the card records (the selected input
// after its level, at the card's rate), until the analyzer ends.  The encoding runs on a
// thread of its own and never holds a frame back (host/media/video_file).  The recording
// stream never pauses meanwhile, so the sound has no gaps.
#pragma once

#include <cstdint>
#include <string>

#include "host/core/options.h"

// Checks OUT before anything starts (the kind of file, an existing file): false with the
// reason said on standard error.  Nothing is written before the card records.
bool live_video_open(const char* program_name, const VideoOptions& options);
bool live_video_active();
// The pictures whose time has come by now_ns (the face's monotonic clock), and the card's
// sound: call at every look at the devices (the core does, from every hook).
void live_video_follow(int64_t now_ns);
// When the next picture is due (pc::kNoDeadline: no video): a sleep ends then.
int64_t live_video_next_ns();
// Finishes the file and says what it holds; false when writing failed.
bool live_video_close();
