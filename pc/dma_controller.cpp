// The first 8237 DMA controller of the PC: 8-bit channels 0 to 3 with their page
// registers.  Address and count ports are reached byte by byte through the shared
// flip-flop; a device request moves one byte (single transfer) into physical memory at
// page x 64 KB + address, the address wrapping inside its 64 KB page.  The controller is
// a record of the machine; its ports reach it through their context pointer.
#include "pc/internal/dma_controller.h"

#include "pc/internal/machine.h"
#include "pc/memory.h"
#include "pc/ports.h"

namespace pc {
namespace {

DmaController& of(void* ctx) {
    return *static_cast<DmaController*>(ctx);
}

// Returns which half is due and switches to the other. One flip-flop serves the address and count
// ports of all four channels, for reads and writes alike, so a single odd access swaps the halves
// of the next register, whichever channel it belongs to.
bool next_is_high(DmaController& dma) {
    bool high = dma.flip_flop_high;
    dma.flip_flop_high = !high;
    return high;
}

// Each channel has two ports, address at the even one and count at the odd one: port 5 gives 5 >>
// 1 = 2, the count of channel 2.
DmaChannel& channel_of_port(DmaController& dma, uint16_t port) {
    return dma.channel[(port >> 1) & 3];
}

// Replaces one half of the base and copies the whole base to the current register. From 1234h, low
// byte 78h gives 1278h, then high byte 56h gives 5678h. Progress made in the current register is
// lost with either write.
void write_half(uint16_t& base, uint16_t& current, bool high, uint8_t value) {
    base = high ? uint16_t((base & 0x00FF) | (value << 8)) : uint16_t((base & 0xFF00) | value);
    current = base;
}

// Leaves every channel masked and unprogrammed, so requests are refused until a mode is written
// and the mask is lifted. Addresses, counts and pages keep their values.
void master_clear(DmaController& dma) {
    for (DmaChannel& c : dma.channel)
        c.programmed = false;
    dma.mask = 0x0F;
    dma.status = 0;
    dma.command = 0;
    dma.flip_flop_high = false;
}

void control_out(void* ctx, uint16_t port, uint8_t value) {
    DmaController& dma = of(ctx);
    if (port <= kDmaLastChannelPort) {
        DmaChannel& c = channel_of_port(dma, port);
        bool high = next_is_high(dma);
        if (port & 1)
            write_half(c.base_count, c.count, high, value);
        else
            write_half(c.base_address, c.address, high, value);
        return;
    }
    switch (port) {
        case kDmaStatusCommand:
            dma.command = value;
            break;
        case kDmaSingleMask: {
            uint8_t bit = uint8_t(1u << (value & kDmaMaskChannel));
            dma.mask = (value & kDmaMaskSet) ? uint8_t(dma.mask | bit) : uint8_t(dma.mask & ~bit);
            break;
        }
        case kDmaMode: {
            DmaChannel& c = dma.channel[value & kDmaModeChannel];
            c.mode = value;
            // Requests are refused until this is set, even on an unmasked channel.
            c.programmed = true;
            break;
        }
        case kDmaClearFlipFlop:
            dma.flip_flop_high = false;
            break;
        case kDmaMasterClear:
            master_clear(dma);
            break;
        case kDmaClearMasks:
            dma.mask = 0;
            break;
        case kDmaAllMasks:
            dma.mask = uint8_t(value & 0x0F);
            break;
        default:  // kDmaRequest: software requests are not used
            break;
    }
}

uint8_t control_in(void* ctx, uint16_t port) {
    DmaController& dma = of(ctx);
    if (port <= kDmaLastChannelPort) {
        DmaChannel& c = channel_of_port(dma, port);
        // Reads show the current registers, not the bases, so a program can follow a running
        // transfer.
        uint16_t value = (port & 1) ? c.count : c.address;
        return next_is_high(dma) ? uint8_t(value >> 8) : uint8_t(value);
    }
    if (port == kDmaStatusCommand) {
        uint8_t s = dma.status;
        dma.status = 0;  // the terminal count bits clear on reading
        return s;
    }
    // The mask has four bits; the upper half reads as ones.
    if (port == kDmaAllMasks)
        return uint8_t(0xF0 | dma.mask);
    return 0xFF;
}

int channel_of_page_port(uint16_t port) {
    for (int i = 0; i < 4; ++i) {
        if (kDmaPagePort[i] == port)
            return i;
    }
    return -1;
}

uint8_t page_in(void* ctx, uint16_t port) {
    int ch = channel_of_page_port(port);
    return ch < 0 ? 0xFF : of(ctx).channel[ch].page;
}

void page_out(void* ctx, uint16_t port, uint8_t value) {
    int ch = channel_of_page_port(port);
    if (ch >= 0)
        of(ctx).channel[ch].page = value;
}

// The page supplies bits 16 to 19, its upper four bits being ignored: page 1 with address FFFFh is
// 1FFFFh.
uint32_t physical_address(const DmaChannel& c) {
    return (uint32_t(c.page & 0x0F) << 16) | c.address;
}

}  // namespace

void attach_dma_controller(DmaController& dma, const MachineConfig&) {
    // Reset comes before the ports are claimed. They hold a pointer to this record, so it must
    // stay at its address while they are in use.
    dma = DmaController{};
    claim_ports(0x00, kDmaAllMasks, control_in, control_out, &dma);
    for (uint16_t port : kDmaPagePort)
        claim_ports(port, port, page_in, page_out, &dma);
}

DmaResult dma_write_to_memory(int channel, uint8_t value) {
    return dma_write_to_memory(core::machine().dma, channel, value);
}

// Serves one device request. A refused request changes nothing, so the device can tell a lost byte
// from one that was taken.
DmaResult dma_write_to_memory(DmaController& dma, int channel, uint8_t value) {
    if (channel < 0 || channel > 3)
        return DmaResult::refused;
    DmaChannel& c = dma.channel[channel];
    if ((dma.mask & (1u << channel)) || !c.programmed || (dma.command & kDmaCommandDisable))
        return DmaResult::refused;
    auto transfer = DmaTransfer((c.mode >> kDmaModeTransferShift) & 3);
    // Other transfer types store nothing, yet address, count and terminal count proceed as usual.
    if (transfer == DmaTransfer::write_to_memory)
        mem_write8(physical_address(c), value);
    // The 16-bit address wraps without touching the page: after 1FFFFh comes 10000h.
    c.address = (c.mode & kDmaModeDecrement) ? uint16_t(c.address - 1) : uint16_t(c.address + 1);
    // The count is tested before it is lowered, so a count of N moves N + 1 bytes: with 2, the
    // calls see 2, 1 and 0, and the third reports terminal count.
    if (c.count-- != 0)
        return DmaResult::done;
    // Terminal count: reload in auto-initialise mode, else the channel masks itself.
    dma.status = uint8_t(dma.status | (1u << channel));
    if (c.mode & kDmaModeAutoInit) {
        c.address = c.base_address;
        c.count = c.base_count;
    } else {
        // Without a reload the count is left at FFFFh, and the mask keeps further requests from
        // running past the block.
        dma.mask = uint8_t(dma.mask | (1u << channel));
    }
    return DmaResult::terminal_count;
}

// Gives the place of the next byte, not the last one; after an auto-initialise reload that is the
// block's start again. Only the low two bits of channel count.
uint32_t dma_current_address(int channel) {
    return physical_address(core::machine().dma.channel[channel & 3]);
}

}  // namespace pc
