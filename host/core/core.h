// The host core: runs a program on the emulated PC shown by one face (face.h), and owns what
// every face shares.  Here the machine's hooks and the pacing; the native run sequence
// (options, sound files, ending signals, the choice of face, the recording) is host_run in
// host_run.cpp, which the browser does without.
//
// Pacing on a real clock (the face's now_ns).  A frame of the analyzer ends at its keyboard
// test: the picture goes to the face right after the frame that changed it, then the core
// sleeps on the face until the next frame is due, one period after the last one (early by
// the work a frame takes, so that its picture is ready by the next refresh).  A key ends the
// sleep, and a key that waits already means no sleep, so every key is answered in the next
// frame and two keys take two frames.  A frame that wrote nothing on the screen (a frozen
// picture) shows nothing the card records: the next one need not come before a key or an
// event, and the card catches up with a few blocks at once; the recording pauses meanwhile.
// While the face cannot be seen nothing is drawn and the frames follow the card's blocks.
// A program that waits (for a key or a delay) sleeps on the face until its deadline, waking
// for a picture that changed (once per period) and for the blink phase when anything on the
// screen blinks; a program that waits for a key looks at nothing its devices do before the
// key, so the card's block ends need not wake the core one by one.  The face's input is
// taken every few milliseconds of the program's own work and at once after every sleep.
//
// Pacing on a virtual clock (no now_ns): every frame moves the clock on by the face's frame
// period and then shows the picture; every wait moves it to its deadline (the face may
// stop short of it for input it has at a time of its own).  Nothing sleeps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/face.h"

// What a run adds to the hooks beyond its face, where it has them (the browser has none).
struct CoreServices {
    // The ending signal taken since the last call, 0 when none (end_signals.h).
    int (*take_signal)() = nullptr;
    // Every 20 ms or so on a real clock, at every frame on a virtual one: the recording and
    // the sound files follow the card (recording.h).
    void (*follow_card)(int64_t now_ns) = nullptr;
    // Nothing looks at the samples for now (a still picture), or again.
    void (*set_still)(bool still, int64_t now_ns) = nullptr;
    // At every look at the devices on a real clock: the pictures of a live video whose time
    // has come (live_video.h); and when the next is due, which ends a sleep.
    void (*follow_pictures)(int64_t now_ns) = nullptr;
    int64_t (*next_picture_ns)() = nullptr;
    // Tab and Shift+Tab: the selected input records the next (1) or previous (-1) source.
    void (*step_source)(int direction, int64_t now_ns) = nullptr;
};

// Powers the machine on for the program, wired to face (opened already), or to no face
// (null: the program is told at its first frame to end, status 1, and no_face_reason is
// said then, with no_face_hint on a line of its own when it is not empty).  For tests that
// drive procedures themselves, nothing runs yet.
void core_attach(const HostProgram& program, const FaceDriver* face,
                 const pc::MachineConfig& config, const CoreServices& services,
                 const char* no_face_reason = "", const char* no_face_hint = "");
// Runs the program's entry on the attached machine to its end; its exit status.
int core_run_program();
// What the program wrote to standard output and error while a face showed it in the
// terminal, for that face to write out with write (to fd 1 and 2) once it has given the
// terminal back.
void core_write_kept_output(bool (*write)(int fd, const char* bytes, size_t count));

// For the faces: the program that runs (its name names the screenshots, picture_png.h).
const HostProgram& core_program();
// The face's picture must be drawn again whole at the next present (resized, exposed).
void core_picture_dirty();
// Tab (direction 1) and Shift+Tab (-1) of a face, where the run records (the analyzer):
// the selected input's next or previous source (recording.h); false where nothing takes
// them, and the key is the program's.
bool core_step_source(int direction);
// Whether core_step_source takes Tab and Shift+Tab (the run records), without stepping.
bool core_steps_sources();
// Which half of the blink cycle of a text screen (its cursor, blinking characters) shows
// at now_ns: the first, on, for 267 ms, then the second for as long.
bool blink_phase_on(int64_t now_ns);
