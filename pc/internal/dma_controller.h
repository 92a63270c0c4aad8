// The first 8237 DMA controller (8-bit channels 0 to 3) as a record the machine owns,
// its ports and the bits of its registers.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace pc {

// Ports 00h-07h: base address (even) and count (odd) of channels 0 to 3, byte by byte
// through the shared flip-flop; then the control registers.
constexpr uint16_t kDmaLastChannelPort = 0x07;
constexpr uint16_t kDmaStatusCommand = 0x08;  // read: status, write: command
constexpr uint16_t kDmaRequest = 0x09;
constexpr uint16_t kDmaSingleMask = 0x0A;
constexpr uint16_t kDmaMode = 0x0B;
constexpr uint16_t kDmaClearFlipFlop = 0x0C;
constexpr uint16_t kDmaMasterClear = 0x0D;
constexpr uint16_t kDmaClearMasks = 0x0E;
constexpr uint16_t kDmaAllMasks = 0x0F;
// Page registers of channels 0 to 3 (address bits 16-19).
constexpr uint16_t kDmaPagePort[4] = {0x87, 0x83, 0x81, 0x82};

// Command register: bit 2 switches the controller off.
constexpr uint8_t kDmaCommandDisable = 0x04;
// Single mask register: bits 1-0 the channel, bit 2 set masks it, clear unmasks it.
constexpr uint8_t kDmaMaskChannel = 0x03;
constexpr uint8_t kDmaMaskSet = 0x04;
// Mode register: bits 1-0 the channel, bits 3-2 the transfer, bit 4 auto-initialise,
// bit 5 address decrement (bits 7-6, the mode of transfer, are always single here).
constexpr uint8_t kDmaModeChannel = 0x03;
constexpr uint8_t kDmaModeTransferShift = 2;
constexpr uint8_t kDmaModeAutoInit = 0x10;
constexpr uint8_t kDmaModeDecrement = 0x20;
enum class DmaTransfer : uint8_t { verify = 0, write_to_memory = 1, read_from_memory = 2 };

struct DmaChannel {
    uint16_t base_address = 0;
    uint16_t base_count = 0;
    uint16_t address = 0;
    uint16_t count = 0;
    uint8_t page = 0;
    uint8_t mode = 0;
    bool programmed = false;  // a mode has been written since power-on or master clear
};

struct DmaController {
    DmaChannel channel[4];
    uint8_t mask = 0x0F;  // all channels masked at power-on
    uint8_t status = 0;   // terminal count bits 0-3
    uint8_t command = 0;
    bool flip_flop_high = false;
};

enum class DmaResult : uint8_t {
    refused,         // the channel is masked, not programmed, or the controller is off
    done,            // one byte moved
    terminal_count,  // one byte moved and the count ran out (reloaded in auto-init mode)
};

void attach_dma_controller(DmaController& dma, const MachineConfig& config);
// A device on channel asks for one single transfer of value into memory (the machine's
// controller, or the one a device was wired to).
DmaResult dma_write_to_memory(int channel, uint8_t value);
DmaResult dma_write_to_memory(DmaController& dma, int channel, uint8_t value);
// The physical address the channel's next transfer goes to, for tests and hosts.
uint32_t dma_current_address(int channel);

}  // namespace pc
