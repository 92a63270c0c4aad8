// The machine's clock (wall time in real runs, a virtual clock in tests) and the devices
// that catch up with it at every platform call.
#pragma once

#include <cstdint>
#include <limits>

namespace pc {

// A time that never comes: nothing is due.
constexpr int64_t kNoDeadline = std::numeric_limits<int64_t>::max();

enum class ClockMode { wall, virtual_time };
int64_t now_ns();
// Virtual clock only: move time on.  Devices catch up at the next platform call.
void advance_clock(int64_t ns);

// Devices that run on their own (the sound card's recording, DMA) catch up to the current
// time at every platform call.
using CatchUpFn = void (*)(void* ctx, int64_t now_ns);
// The time of the device's next event that a waiting program could see (an interrupt, the
// end of a block), kNoDeadline when none is due.
using NextEventFn = int64_t (*)(void* ctx);
void add_device(CatchUpFn catch_up, void* ctx, NextEventFn next_event = nullptr);
// The earliest next event of all devices, kNoDeadline when none is due: a wait for a key
// need not look before then.
int64_t next_device_event();
// Let every device catch up now and deliver pending interrupts if they are enabled.
// Every port access, BIOS or DOS call and delay does this.
void platform_sync();

}  // namespace pc
