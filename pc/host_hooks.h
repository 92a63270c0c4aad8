// Host hooks: what the machine is wired to.  Plain function pointers; any may be null.
#pragma once

#include <cstdint>

namespace pc {

struct HostHooks {
    void* ctx = nullptr;
    // Called at every keyboard test and read, and while the program waits (for a key or a
    // delay).  The host pumps its events and pushes keys here.
    void (*poll)(void* ctx) = nullptr;
    // Called at every non-waiting keyboard test (int 16h AH=01h, int 21h AH=0Bh), once per
    // frame of the analyzer; the scripted host moves its virtual clock on here.
    void (*keyboard_test)(void* ctx) = nullptr;
    // The program waits: nothing to do before deadline_ns (machine clock, now_ns) or a key.
    // deadline_ns is the next thing due (a device event, the end of a delay); kNoDeadline
    // (clock.h) when nothing is: the host then sleeps until a key, a signal or an event of
    // its own.  The host may return earlier.  Virtual clock: the host moves time on itself.
    void (*idle)(void* ctx, int64_t deadline_ns) = nullptr;
    // Bytes the program wrote to standard output (1) or standard error (2).
    void (*std_output)(void* ctx, uint16_t handle, const char* bytes, uint32_t count) = nullptr;
};

}  // namespace pc
