// The machine's clock (wall time in real runs, a virtual clock in tests) and the devices
// that catch up with it at every platform call.
#pragma once

#include <cstdint>

namespace pc {

enum class ClockMode { wall, virtual_time };
int64_t now_ns();
// Virtual clock only: move time on.  Devices catch up at the next platform call.
void advance_clock(int64_t ns);

// Devices that run on their own (the sound card's recording, DMA) catch up to the current
// time at every platform call.
using CatchUpFn = void (*)(void* ctx, int64_t now_ns);
void add_device(CatchUpFn catch_up, void* ctx);
// Let every device catch up now and deliver pending interrupts if they are enabled.
// Every port access, BIOS or DOS call and delay does this.
void platform_sync();

}  // namespace pc
