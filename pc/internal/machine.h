// Inner state of the emulated PC shared by the files of pc/: the Machine record that owns
// the bus, the clock, the CPU's vectors and handlers, the logs and every device, and the
// inner calls between the files.  Programs use the public headers of pc/ only.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "pc/internal/chipset.h"
#include "pc/internal/console.h"
#include "pc/internal/dos_state.h"
#include "pc/internal/vga_adapter.h"
#include "pc/pc.h"

namespace pc::core {

// Where program handlers live in the address space: the program's code segment.
constexpr uint16_t kCodeSegment = 0x0600;
constexpr uint16_t kHandlerBase = 0x0100;
constexpr uint16_t kHandlerStride = 16;
constexpr int kMaxHandlers = 32;
constexpr int kMaxDevices = 16;

// The DOS transfer area used by the file calls: name at offset 0, data from kTransferData.
constexpr uint16_t kTransferSegment = 0x0700;
constexpr uint16_t kTransferData = 0x0100;
constexpr uint16_t kTransferCapacity = 0xFF00;

// Segment of the BIOS's own routines, where default vectors point.
constexpr uint16_t kBiosSegment = 0xF000;

struct PortOwner {
    PortInFn in = nullptr;
    PortOutFn out = nullptr;
    void* ctx = nullptr;
};

struct Device {
    CatchUpFn catch_up = nullptr;
    void* ctx = nullptr;
    NextEventFn next_event = nullptr;
};

struct Handler {
    HandlerFn fn = nullptr;
    void* ctx = nullptr;
};

// The whole machine but its memory (pc/memory.h keeps RAM and the page owners where the
// inline byte access reaches them).  One object for the process; machine_reset builds it
// anew, so every part starts from its power-on state.
struct Machine {
    bool powered = false;  // machine_reset has run
    MachineConfig config;
    HostHooks hooks;

    PortOwner port_owner[0x10000];

    std::chrono::steady_clock::time_point wall_start;
    int64_t virtual_now = 0;

    Device devices[kMaxDevices];
    int device_count = 0;
    bool syncing = false;

    bool interrupt_flag = true;
    InterruptAckFn ack = nullptr;
    void* ack_ctx = nullptr;
    DefaultEoiFn default_eoi = nullptr;
    void* default_eoi_ctx = nullptr;
    Handler handlers[kMaxHandlers];
    int handler_count = 0;

    ServiceFn services[3][256] = {};

    uint32_t sequence = 0;
    bool port_log_on = false;
    std::vector<PortLogEntry> port_log;
    bool bios_log_on = false;
    std::vector<BiosLogEntry> bios_log;

    // The devices and the run-time's records.
    PicPair pics;
    DmaController dma;
    Card card;
    vga::Adapter vga;
    DosFiles files;
    ProgramPrefix program;
    StdStreams streams;
    FarHeap heap;
    Keyboard keyboard;
    Console console;
};

// The machine, powered on with the default configuration at the first use.
Machine& machine();

uint32_t next_sequence();
// The virtual clock's cost of one access or call (nothing in wall mode).
void charge(int64_t ns);
// Host poll and idle as the waits use them.
void host_poll();
void host_keyboard_test();
void host_idle(int64_t deadline_ns);

// Core service installers and power-on steps (called by machine_reset).
void install_dos_services();
void install_file_services();
void install_stream_services();
void install_keyboard_services();
// Closes the files a program left open (the host descriptors outlive the records).
void close_dos_files();
// A program starts: DOS keeps its vectors 22h to 24h.  It ends (exit, or its entry
// returned): its files are closed and those vectors put back.
void begin_program();
void end_program();
void reset_dos_state();
void reset_far_heap(const MachineConfig& config);
void reset_console_state();

// DOS results: the carry flag clear with AX, or set with the error code in AX.
inline void set_dos_ok(Regs& r, uint16_t ax) {
    r.ax = ax;
    r.flags &= uint16_t(~kCarryFlag);
}
inline void set_dos_error(Regs& r, uint16_t code) {
    r.ax = code;
    r.flags |= kCarryFlag;
}
// Bytes for standard output or standard error, to the host or the process's own.
void emit_std(uint16_t handle, const char* bytes, uint32_t count);
// Enter vector 23h for a pending break: the program's handler if it hooked one, else DOS
// ends the program.
void check_break();

}  // namespace pc::core

namespace pc {
// Devices and BIOS parts attach themselves here; each later device adds its own call in
// devices.cpp.
void attach_devices(const MachineConfig& config);
}  // namespace pc
