// The records of DOS and the BIOS keyboard that the machine owns: open files, the running
// program's saved vectors, the standard output buffer, the far heap, the key buffer and the host's
// break request. Each is reset whole at power-on.
#pragma once

#include <cstdint>

#include "pc/memory.h"

namespace pc {

constexpr int kDosMaxHandles = 20;
constexpr int kDosFirstFileHandle = 5;  // 0-4 are the standard devices

// A file created under the machine's replaced_at_close name: its bytes go to a temporary
// file beside it, which takes the name only at a successful close.
constexpr int kDosNameBytes = 128;
struct PendingReplacement {
    bool active = false;
    uint16_t failure = 0;  // DOS error of a write that was refused or stored short; 0 none
    char name[kDosNameBytes] = {};
    char temporary[kDosNameBytes + 48] = {};
};

struct DosFiles {
    int host_fd[kDosMaxHandles];  // -1 where the handle is free
    PendingReplacement pending[kDosMaxHandles];
    DosFiles() {
        for (int& fd : host_fd)
            fd = -1;
    }
};

// What DOS keeps for the running program, as in its program segment prefix: the vectors of
// terminate (22h), break (23h) and critical error (24h) as they were at its start, put back
// when it ends.
struct ProgramPrefix {
    bool running = false;
    FarPtr terminate_vector;
    FarPtr break_vector;
    FarPtr critical_error_vector;
};

// Standard output is buffered until a flush or the exit.
struct StdStreams {
    char stdout_buffer[4096] = {};
    uint32_t stdout_used = 0;
};

struct HeapBlock {
    uint32_t start = 0;
    uint32_t size = 0;  // whole paragraphs
    bool used = false;
};

// First fit over the arena, blocks kept in address order.
constexpr int kMaxHeapBlocks = 64;
struct FarHeap {
    HeapBlock blocks[kMaxHeapBlocks];
    int count = 0;
};

// The BIOS key buffer holds 15 words (one slot stays free), and the break the host
// asked for.
constexpr int kKeyBufferSlots = 16;
struct Keyboard {
    uint16_t buffer[kKeyBufferSlots] = {};
    int head = 0;
    int tail = 0;
    bool break_pending = false;
    int break_status = 0;
    bool waiting = false;  // the program is inside a wait for a key
};

}  // namespace pc
