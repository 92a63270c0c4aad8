// The machine as a whole: its configuration, the power-on and running a program on it.
#pragma once

#include <cstdint>

#include "pc/clock.h"
#include "pc/host_hooks.h"

namespace pc {

struct MachineConfig {
    ClockMode clock = ClockMode::wall;
    // Virtual clock: time that one port access, one BIOS/DOS call costs.
    int64_t io_cost_ns = 1000;
    int64_t call_cost_ns = 5000;
    // The far heap's arena (physical addresses, end exclusive).
    uint32_t heap_start = 0x17010;
    uint32_t heap_end = 0xA0000;
    // The sound card: present at 220h unless switched off, its jumpers set to an 8-bit DMA
    // channel (0 to 3) and an interrupt line of the first controller (0 to 7); a number of
    // bytes it presents before 0xAA after a reset (a test option).
    bool sound_card = true;
    int card_dma_channel = 1;
    int card_irq_line = 5;
    int dsp_bytes_before_ready = 0;
    // The video mode the machine boots in: 3 (colour) or 7 (monochrome adapter).
    uint8_t boot_video_mode = 3;
    // A file that DOS create makes under this bare name (in any case) is written to a
    // temporary file beside it and takes the name only at a successful close; until then,
    // and after any failure, the old file stays as it was.  Every other file is written in
    // place, as DOS does.  Null: none.
    const char* replaced_at_close = "CONFIG.OSC";
};

// Power on: clear memory, ports, vectors, services and logs, install the BIOS and DOS
// services and attach the devices the configuration asks for.
void machine_reset(const MachineConfig& config, const HostHooks& hooks);
const MachineConfig& machine_config();
const HostHooks& host_hooks();

// Thrown by dos_exit; run_program turns it into the program's status.
struct ProgramExit {
    int status;
};
// Runs a program's entry procedure, which ends through dos_exit, and returns its status.
int run_program(void (*entry)());

}  // namespace pc
