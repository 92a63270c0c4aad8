// Physical memory of the emulated PC: 1 MB addressed as segment:offset.  Ranges nobody
// owns are plain RAM; a device may take over a range (4 KB pages) with its own read and
// write functions.
#pragma once

#include <cstdint>

namespace pc {

struct FarPtr {
    uint16_t segment = 0;
    uint16_t offset = 0;
    // Physical address: segment x 16 + offset, wrapped at 1 MB as on a PC with A20 off.
    uint32_t linear() const { return ((uint32_t(segment) << 4) + offset) & 0xFFFFF; }
    bool is_null() const { return segment == 0 && offset == 0; }
    FarPtr operator+(uint16_t n) const { return FarPtr{segment, uint16_t(offset + n)}; }
    bool operator==(const FarPtr& o) const { return segment == o.segment && offset == o.offset; }
};

// The normalised far pointer of a physical address (offset 0 to 15).
FarPtr far_from_linear(uint32_t linear);

constexpr uint32_t kMemorySize = 0x100000;

// Devices take over a range of the address space (4 KB granularity): the VGA window at
// A0000h, text memory at B0000h/B8000h.  Ranges nobody owns are plain RAM.
using MemReadFn = uint8_t (*)(void* ctx, uint32_t linear);
using MemWriteFn = void (*)(void* ctx, uint32_t linear, uint8_t value);
void map_memory(uint32_t first, uint32_t last, MemReadFn read, MemWriteFn write, void* ctx);
void unmap_memory(uint32_t first, uint32_t last);

// Who answers for each 4 KB page of the address space (null functions: RAM).
struct MemoryPage {
    MemReadFn read = nullptr;
    MemWriteFn write = nullptr;
    void* ctx = nullptr;
};
namespace core {
extern MemoryPage g_memory_pages[kMemorySize >> 12];
extern uint8_t g_ram[kMemorySize];
}  // namespace core

// Byte access, inline because the programs draw a byte at a time.
inline uint8_t mem_read8(uint32_t linear) {
    linear &= 0xFFFFF;
    const MemoryPage& page = core::g_memory_pages[linear >> 12];
    if (page.read != nullptr)
        return page.read(page.ctx, linear);
    return core::g_ram[linear];
}
inline void mem_write8(uint32_t linear, uint8_t value) {
    linear &= 0xFFFFF;
    const MemoryPage& page = core::g_memory_pages[linear >> 12];
    if (page.write != nullptr) {
        page.write(page.ctx, linear, value);
    } else if (page.read == nullptr) {  // a range with a reader only is read-only
        core::g_ram[linear] = value;
    }
}
uint16_t mem_read16(uint32_t linear);  // little-endian
void mem_write16(uint32_t linear, uint16_t value);
// The RAM behind the address space, for devices (DMA) and tests.  Owned ranges are not
// reached through this.
uint8_t* ram();

inline uint8_t peekb(FarPtr p) {
    return mem_read8(p.linear());
}
inline void pokeb(FarPtr p, uint8_t v) {
    mem_write8(p.linear(), v);
}
inline uint16_t peek(FarPtr p) {
    return mem_read16(p.linear());
}
inline void poke(FarPtr p, uint16_t v) {
    mem_write16(p.linear(), v);
}

}  // namespace pc
