// The I/O port bus: devices claim port ranges with a handler pair and a context pointer;
// every access is charged to the clock, lets the devices catch up first and may go into
// the port log.  An unclaimed port reads 0xFF and ignores writes.
#pragma once

#include <cstdint>

namespace pc {

using PortInFn = uint8_t (*)(void* ctx, uint16_t port);
using PortOutFn = void (*)(void* ctx, uint16_t port, uint8_t value);
void claim_ports(uint16_t first, uint16_t last, PortInFn in, PortOutFn out, void* ctx);
void release_ports(uint16_t first, uint16_t last);

uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);

struct PortLogEntry {
    uint32_t sequence;  // order of the access among all logged accesses
    char direction;     // 'I' for a read, 'O' for a write
    uint16_t port;
    uint8_t value;
    int64_t time_ns;
};
void set_port_log(bool on);  // switching on clears the log
const PortLogEntry* port_log(uint32_t* count);
void clear_port_log();

}  // namespace pc
