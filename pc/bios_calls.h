// BIOS and DOS calls with a register set: the services of int 10h, 16h and 21h, the call
// itself and the BIOS log of the calls made.
#pragma once

#include <cstdint>

namespace pc {

constexpr uint16_t kCarryFlag = 0x0001;
constexpr uint16_t kZeroFlag = 0x0040;

struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0, flags = 0;

    uint8_t al() const { return uint8_t(ax); }
    uint8_t ah() const { return uint8_t(ax >> 8); }
    uint8_t bl() const { return uint8_t(bx); }
    uint8_t bh() const { return uint8_t(bx >> 8); }
    uint8_t cl() const { return uint8_t(cx); }
    uint8_t ch() const { return uint8_t(cx >> 8); }
    uint8_t dl() const { return uint8_t(dx); }
    uint8_t dh() const { return uint8_t(dx >> 8); }
    void set_al(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
    void set_ah(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
    void set_bl(uint8_t v) { bx = uint16_t((bx & 0xFF00) | v); }
    void set_bh(uint8_t v) { bx = uint16_t((bx & 0x00FF) | (v << 8)); }
    void set_cl(uint8_t v) { cx = uint16_t((cx & 0xFF00) | v); }
    void set_ch(uint8_t v) { cx = uint16_t((cx & 0x00FF) | (v << 8)); }
    void set_dl(uint8_t v) { dx = uint16_t((dx & 0xFF00) | v); }
    void set_dh(uint8_t v) { dx = uint16_t((dx & 0x00FF) | (v << 8)); }
    bool carry() const { return (flags & kCarryFlag) != 0; }
    bool zero() const { return (flags & kZeroFlag) != 0; }
};

// A service of int 10h, 16h or 21h, installed by function number (AH).  Services with
// subfunctions dispatch on AL themselves.
using ServiceFn = void (*)(Regs& r);
void set_service(uint8_t interrupt, uint8_t function, ServiceFn fn);
// Call a software interrupt.  An unknown function leaves the registers unchanged.
void int86(uint8_t interrupt, Regs& r);

struct BiosLogEntry {
    uint32_t sequence;  // shares the numbering of the port log
    uint8_t interrupt;
    Regs in;
};
void set_bios_log(bool on);  // switching on clears the log
const BiosLogEntry* bios_log(uint32_t* count);

}  // namespace pc
