// The first 8237 DMA controller of the PC: 8-bit channels 0 to 3 with their page
// registers.  Address and count ports are reached byte by byte through the shared
// flip-flop; a device request moves one byte (single transfer) into physical memory at
// page x 64 KB + address, the address wrapping inside its 64 KB page.
#include "pc/internal/chipset.h"
#include "pc/memory.h"
#include "pc/ports.h"

namespace pc {
namespace {

struct Channel {
    uint16_t base_address = 0;
    uint16_t base_count = 0;
    uint16_t address = 0;
    uint16_t count = 0;
    uint8_t page = 0;
    uint8_t mode = 0;
    bool programmed = false;  // a mode has been written since power-on or master clear
};

struct Controller {
    Channel channel[4];
    uint8_t mask = 0x0F;  // all channels masked at power-on
    uint8_t status = 0;   // terminal count bits 0-3
    uint8_t command = 0;
    bool flip_flop_high = false;
};

Controller g_dma;

// Page register ports of channels 0 to 3.
constexpr uint16_t kPagePort[4] = {0x87, 0x83, 0x81, 0x82};

bool next_is_high() {
    bool high = g_dma.flip_flop_high;
    g_dma.flip_flop_high = !high;
    return high;
}

uint8_t channel_port_in(void*, uint16_t port) {
    Channel& c = g_dma.channel[(port >> 1) & 3];
    uint16_t value = (port & 1) ? c.count : c.address;
    return next_is_high() ? uint8_t(value >> 8) : uint8_t(value);
}

void write_half(uint16_t& base, uint16_t& current, bool high, uint8_t value) {
    base = high ? uint16_t((base & 0x00FF) | (value << 8)) : uint16_t((base & 0xFF00) | value);
    current = base;
}

void master_clear() {
    for (Channel& c : g_dma.channel)
        c.programmed = false;
    g_dma.mask = 0x0F;
    g_dma.status = 0;
    g_dma.command = 0;
    g_dma.flip_flop_high = false;
}

void control_out(void*, uint16_t port, uint8_t value) {
    if (port <= 0x07) {
        Channel& c = g_dma.channel[(port >> 1) & 3];
        bool high = next_is_high();
        if (port & 1)
            write_half(c.base_count, c.count, high, value);
        else
            write_half(c.base_address, c.address, high, value);
        return;
    }
    switch (port) {
        case 0x08:
            g_dma.command = value;
            break;
        case 0x0A: {  // single-channel mask
            uint8_t bit = uint8_t(1u << (value & 3));
            g_dma.mask = (value & 0x04) ? uint8_t(g_dma.mask | bit) : uint8_t(g_dma.mask & ~bit);
            break;
        }
        case 0x0B: {
            Channel& c = g_dma.channel[value & 3];
            c.mode = value;
            c.programmed = true;
            break;
        }
        case 0x0C:
            g_dma.flip_flop_high = false;
            break;
        case 0x0D:
            master_clear();
            break;
        case 0x0E:
            g_dma.mask = 0;
            break;
        case 0x0F:
            g_dma.mask = uint8_t(value & 0x0F);
            break;
        default:  // 0x09, the request register: software requests are not used
            break;
    }
}

uint8_t control_in(void* ctx, uint16_t port) {
    if (port <= 0x07)
        return channel_port_in(ctx, port);
    if (port == 0x08) {
        uint8_t s = g_dma.status;
        g_dma.status = 0;  // the terminal count bits clear on reading
        return s;
    }
    if (port == 0x0F)
        return uint8_t(0xF0 | g_dma.mask);
    return 0xFF;
}

int channel_of_page_port(uint16_t port) {
    for (int i = 0; i < 4; ++i) {
        if (kPagePort[i] == port)
            return i;
    }
    return -1;
}

uint8_t page_in(void*, uint16_t port) {
    int ch = channel_of_page_port(port);
    return ch < 0 ? 0xFF : g_dma.channel[ch].page;
}

void page_out(void*, uint16_t port, uint8_t value) {
    int ch = channel_of_page_port(port);
    if (ch >= 0)
        g_dma.channel[ch].page = value;
}

}  // namespace

void attach_dma_controller(const MachineConfig&) {
    g_dma = Controller{};
    claim_ports(0x00, 0x0F, control_in, control_out, nullptr);
    for (uint16_t port : kPagePort)
        claim_ports(port, port, page_in, page_out, nullptr);
}

DmaResult dma_write_to_memory(int channel, uint8_t value) {
    if (channel < 0 || channel > 3)
        return DmaResult::refused;
    Channel& c = g_dma.channel[channel];
    if ((g_dma.mask & (1u << channel)) || !c.programmed || (g_dma.command & 0x04))
        return DmaResult::refused;
    uint8_t transfer = (c.mode >> 2) & 3;  // 0 verify, 1 write to memory, 2 read
    if (transfer == 1)
        mem_write8((uint32_t(c.page & 0x0F) << 16) | c.address, value);
    c.address = (c.mode & 0x20) ? uint16_t(c.address - 1) : uint16_t(c.address + 1);
    if (c.count-- != 0)
        return DmaResult::done;
    // Terminal count: reload in auto-initialise mode, else the channel masks itself.
    g_dma.status = uint8_t(g_dma.status | (1u << channel));
    if (c.mode & 0x10) {
        c.address = c.base_address;
        c.count = c.base_count;
    } else {
        g_dma.mask = uint8_t(g_dma.mask | (1u << channel));
    }
    return DmaResult::terminal_count;
}

uint32_t dma_current_address(int channel) {
    const Channel& c = g_dma.channel[channel & 3];
    return (uint32_t(c.page & 0x0F) << 16) | c.address;
}

}  // namespace pc
