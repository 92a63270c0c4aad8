// A face: what the emulated PC is shown on and takes its keys from (a window, a terminal, a
// browser page, a test script).  The core (core.h) runs the program and owns everything the
// faces share: the run sequence, the pacing of frames and waits, the ending signals, the
// recording, the sound files, screenshots and the exit text.  A face only shows the picture,
// takes its input and sleeps; it is one folder of host/ and one name in an executable's
// face list (ostrevan_host in host/CMakeLists.txt).
//
// A face is a program-wide record behind these calls, as the machine's devices are.  Any
// call may be null where the face has nothing to do.  The core calls them on the program's
// thread only, except wake and abandon.
#pragma once

#include <cstdint>
#include <string>

#include "host/core/options.h"
#include "pc/machine.h"

// What the program is: the face shows an analyzer's graphics screen differently from the
// setup program's text screen (host/core/options.h names the kinds).
struct HostProgram {
    const char* name = "";
    void (*entry)() = nullptr;
    ProgramKind kind = ProgramKind::graphics;
};

// What a face is asked to show: the program and the command line's host options.
struct HostRun {
    HostProgram program;
    HostOptions options;
};

// How a face's open went.  shown: the program runs on it.  Otherwise reason says why, and
// status is the process's exit status, or 0 when the program runs without a face (it is
// told to end at its first frame, when its exit sequence can undo what it set up, and the
// reason is said then).
struct FaceOpen {
    bool shown = false;
    int status = 0;
    std::string reason;
};

// What ends a wait besides its time: a frame's wait ends early for a key, a break or a
// signal only (window events are taken meanwhile); an event wait ends for anything the face
// receives.
enum class FaceWait : uint8_t { frame, event };

struct FaceDriver {
    // Also the word of the option that asks for it (--window, --terminal).
    const char* name = "";
    // Whether the options ask for this face without naming it (--video with --play).
    bool (*asked)(const HostOptions& options) = nullptr;
    // Whether it can show here without trying (a display is named, standard input and
    // output are a terminal): the automatic choice tries the usable faces in list order.
    // Null: only when the options ask for it.
    bool (*usable)(const HostRun& run) = nullptr;

    // The face's clock in nanoseconds: a monotonic clock of the real world.  Null: the
    // machine's virtual clock, which the face's waits move on (tests, offline work).
    int64_t (*now_ns)() = nullptr;

    // Opens what the face shows on; may set the machine's configuration (the video mode
    // it boots in).  The ending signals are blocked already.
    FaceOpen (*open)(const HostRun& run, pc::MachineConfig* config) = nullptr;
    // After the power-on, before the program runs.
    void (*started)() = nullptr;
    // Takes what came in: keys into the BIOS buffer (pc::push_key), the face's own keys
    // (full screen, a screenshot: save_screenshot), a break request, a resize.  Cheap:
    // the core calls it from every hook (every few milliseconds on a real clock).
    void (*take_input)() = nullptr;
    // Whether anything shown can be seen now (false: a minimised window draws nothing).
    bool (*visible)() = nullptr;
    // Shows the picture as the screen shows it at now_ns (the blink phase), if anything
    // visible changed since the last one; true when something was shown.
    bool (*present)(int64_t now_ns) = nullptr;
    // How long after a frame the next one is due: the display's refresh period, or the
    // time a virtual clock moves on at each frame.
    int64_t (*frame_period_ns)() = nullptr;
    // The soonest the face takes another picture after now_ns (a terminal that took long
    // to take the last one), when that is later than a period.
    int64_t (*next_picture_ns)(int64_t now_ns) = nullptr;
    // Sleeps until until_ns (the face's clock; pc::kNoDeadline: until something comes) or
    // until input comes, as kind says; a virtual clock moves on to until_ns instead.  True
    // when the face says the wait's time has come whatever its clock says (a browser's
    // animation frame ends a frame's wait).
    bool (*wait)(int64_t until_ns, FaceWait kind) = nullptr;
    // From any thread: ends a wait at once (an ending signal came).
    void (*wake)() = nullptr;
    // The title names what the selected input records.
    void (*set_title)(const char* title) = nullptr;
    // Bytes the program wrote to standard output (1) or standard error (2).  Null: the
    // core keeps them while a terminal shows the program (the face writes them out when it
    // closes, core_write_kept_output), else they go out at once.
    void (*std_output)(uint16_t handle, const char* bytes, uint32_t count) = nullptr;
    // The program ended: gives back what the face took (the terminal as it was found) and
    // finishes what it wrote; false when that failed (the run's status is then 1 at least).
    bool (*close)() = nullptr;
    // Last resort from the signal thread, when a second ending signal comes before the
    // program ended: gives back what must not be left behind, at once.  The process ends
    // right after.
    void (*abandon)() = nullptr;
    // True when the face shows the program in the terminal it was started from: what the
    // program writes to standard output and error waits until the face is closed.
    bool owns_terminal = false;
    // True when what the program leaves on its text screen is also written to standard
    // output at its end (a window, which leaves nothing behind when it closes).
    bool exit_text = false;
    // True when the face's picture shows the blink phases of a text screen (its cursor,
    // blinking characters) itself; a terminal blinks them on its own.
    bool blink_phases = false;
};

// The faces an executable is linked with, in the order the automatic choice tries them, and
// what its program is: written by ostrevan_host (host/CMakeLists.txt) for each executable.
struct HostTable {
    ProgramKind kind;
    const FaceDriver* const* faces;
    int face_count;
};
extern const HostTable kHostTable;
