// How the devices of pc/ reach each other: the sound card asks the DMA controller for
// transfers and drives its interrupt line into the interrupt controllers.  Programs use
// the public headers of pc/ only.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace pc {

// ---------------------------------------------------------------------------------------
// The two 8259 interrupt controllers (lines 0 to 7 on the first, 8 to 15 on the second,
// cascaded through line 2).  Lines are edge-triggered: a rising level requests service.

// The mask the BIOS leaves in the first controller: the timer (0), keyboard (1), cascade
// (2) and floppy (6) lines enabled, lines 3, 4, 5 and 7 masked.
constexpr uint8_t kPicMasterStartMask = 0xB8;
// The second controller: the coprocessor (13) and the first disk (14) enabled.
constexpr uint8_t kPicSlaveStartMask = 0x9F;

void attach_interrupt_controllers(const MachineConfig& config);
void pic_set_line(int line, bool level);
// In-service and request registers of a controller (0 first, 1 second), for tests.
uint8_t pic_in_service(int controller);
uint8_t pic_requests(int controller);

// ---------------------------------------------------------------------------------------
// The 8237 DMA controller, first controller (8-bit channels 0 to 3).

enum class DmaResult : uint8_t {
    refused,         // the channel is masked, not programmed, or the controller is off
    done,            // one byte moved
    terminal_count,  // one byte moved and the count ran out (reloaded in auto-init mode)
};

void attach_dma_controller(const MachineConfig& config);
// A device on channel asks for one single transfer of value into memory.
DmaResult dma_write_to_memory(int channel, uint8_t value);
// The physical address the channel's next transfer goes to, for tests and hosts.
uint32_t dma_current_address(int channel);

// ---------------------------------------------------------------------------------------
// The sound card at 220h, DMA channel 1, line 5.

constexpr uint16_t kCardBase = 0x220;
constexpr int kCardDmaChannel = 1;
constexpr int kCardIrqLine = 5;

void attach_sound_card(const MachineConfig& config);

}  // namespace pc
