// Inner state of the emulated PC shared by the files of pc/.  Programs use the public headers of
// pc/ only.
#pragma once

#include <cstdint>

#include "pc/pc.h"

namespace pc::core {

// Where program handlers live in the address space: the program's code segment.
constexpr uint16_t kCodeSegment = 0x0600;
constexpr uint16_t kHandlerBase = 0x0100;
constexpr uint16_t kHandlerStride = 16;
constexpr int kMaxHandlers = 32;

// The DOS transfer area used by the file calls: name at offset 0, data from kTransferData.
constexpr uint16_t kTransferSegment = 0x0700;
constexpr uint16_t kTransferData = 0x0100;
constexpr uint16_t kTransferCapacity = 0xFF00;

// Segment of the BIOS's own routines, where default vectors point.
constexpr uint16_t kBiosSegment = 0xF000;

uint32_t next_sequence();
// The virtual clock's cost of one access or call (nothing in wall mode).
void charge(int64_t ns);
// Host poll and idle as the waits use them.
void host_poll();
void host_keyboard_test();
void host_idle(int64_t deadline_ns);

// Core service installers (called by machine_reset).
void install_dos_services();
void install_keyboard_services();
void reset_dos_state();
void reset_console_state();
void reset_keyboard_state();

}  // namespace pc::core

namespace pc {
// Devices and BIOS parts attach themselves here; each later device adds its own call in
// devices.cpp.
void attach_devices(const MachineConfig& config);
}  // namespace pc
