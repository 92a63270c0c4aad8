// The VGA graphics controller: its index and data ports and the plane memory behind
// A0000h as the CPU reaches it.  A read fills the four latches and answers with the
// plane of read map select (read mode 0) or a colour compare (read mode 1).  A write goes
// to the planes the sequencer's map mask enables, through write modes 0 to 3 with
// set/reset, rotation, the logical function against the latches and the bit mask.
#include <bit>

#include "pc/internal/vga_adapter.h"

namespace pc::vga {
namespace {

uint8_t rotate_right(uint8_t v, int n) {
    n &= 7;
    return n == 0 ? v : uint8_t((v >> n) | (v << (8 - n)));
}

enum class LogicalFunction : uint8_t { replace = 0, op_and = 1, op_or = 2, op_xor = 3 };

uint8_t alu(const Adapter& a, uint8_t value, uint8_t latch) {
    switch (LogicalFunction((a.gc[kGcDataRotate] >> kGcFunctionShift) & 3)) {
        case LogicalFunction::op_and:
            return value & latch;
        case LogicalFunction::op_or:
            return value | latch;
        case LogicalFunction::op_xor:
            return value ^ latch;
        case LogicalFunction::replace:
            break;
    }
    return value;
}

uint8_t all_or_nothing(bool on) {
    return on ? 0xFF : 0x00;
}

// A byte of plane memory takes its new value; only a byte that changes marks its line, so
// a pass that redraws the same pixels leaves nothing to show.
void store_plane_byte(Adapter& a, int plane, uint32_t off, uint8_t value) {
    uint8_t& byte = a.planes[plane][off];
    if (byte == value)
        return;
    byte = value;
    touch_plane_byte(a, off);
}

}  // namespace

uint8_t graphics_controller_read(Adapter& a, uint16_t port) {
    if (port == kPortGcIndex)
        return a.gc_index;
    return a.gc[a.gc_index & (kGcRegisters - 1)];
}

void graphics_controller_write(Adapter& a, uint16_t port, uint8_t value) {
    if (port == kPortGcIndex) {
        a.gc_index = value;
        return;
    }
    const uint8_t reg = a.gc_index & (kGcRegisters - 1);
    a.gc[reg] = value;
    refresh_write_path(a);
    if (reg == kGcMiscellaneous)  // graphics or text: the whole picture
        touch(a);
}

void refresh_write_path(Adapter& a) {
    a.plain_plane = -1;
    if ((a.gc[kGcMode] & kGcWriteModeMask) != 0 || (a.gc[kGcEnableSetReset] & 0x0F) != 0 ||
        a.gc[kGcDataRotate] != 0 || a.gc[kGcBitMask] != 0xFF)
        return;
    // One plane and no other: the lowest set bit of the mask is its number.
    const unsigned mask = a.seq[kSeqMapMask] & kMapMaskAllPlanes;
    if (std::has_single_bit(mask))
        a.plain_plane = std::countr_zero(mask);
}

bool graphics_mode() {
    return (adapter().gc[kGcMiscellaneous] & kGcMiscGraphics) != 0;
}

// The adapter comes as the window's context: these run for every byte the programs draw.
uint8_t plane_read(void* ctx, uint32_t linear) {
    Adapter& a = *static_cast<Adapter*>(ctx);
    uint32_t off = linear & 0xFFFF;
    for (int p = 0; p < 4; ++p)
        a.latch[p] = a.planes[p][off];
    if (a.gc[kGcMode] & kGcReadModeCompare) {
        // Read mode 1: colour compare against the planes that take part.
        uint8_t result = 0xFF;
        for (int p = 0; p < 4; ++p) {
            if (!(a.gc[kGcColourDontCare] & (1 << p)))
                continue;
            uint8_t want = all_or_nothing(a.gc[kGcColourCompare] & (1 << p));
            result &= uint8_t(~(a.latch[p] ^ want));
        }
        return result;
    }
    return a.latch[a.gc[kGcReadMapSelect] & kGcReadMapMask];
}

void plane_write(void* ctx, uint32_t linear, uint8_t value) {
    Adapter& a = *static_cast<Adapter*>(ctx);
    ++a.writes;
    uint32_t off = linear & 0xFFFF;
    uint8_t map_mask = a.seq[kSeqMapMask] & kMapMaskAllPlanes;
    const uint8_t write_mode = a.gc[kGcMode] & kGcWriteModeMask;
    const uint8_t rotate = a.gc[kGcDataRotate] & kGcRotateCount;
    if (a.plain_plane >= 0) {  // the bars, the trace (plane 0) and the cursor (plane 2)
        store_plane_byte(a, a.plain_plane, off, value);
        return;
    }
    // Write mode 0 with set/reset off, no rotation or logic and a full bit mask: the byte
    // replaces the eight pixels of every enabled plane.
    if (write_mode == 0 && (a.gc[kGcEnableSetReset] & 0x0F) == 0 && a.gc[kGcDataRotate] == 0 &&
        a.gc[kGcBitMask] == 0xFF) {
        for (int p = 0; p < 4; ++p) {
            if (map_mask & (1 << p))
                store_plane_byte(a, p, off, value);
        }
        return;
    }
    uint8_t bit_mask = a.gc[kGcBitMask];
    for (int p = 0; p < 4; ++p) {
        if (!(map_mask & (1 << p)))
            continue;
        uint8_t data = 0;
        uint8_t mask = bit_mask;
        switch (write_mode) {
            case 0: {  // the CPU byte rotated, or set/reset where enabled
                uint8_t v = rotate_right(value, rotate);
                if (a.gc[kGcEnableSetReset] & (1 << p))
                    v = all_or_nothing(a.gc[kGcSetReset] & (1 << p));
                data = alu(a, v, a.latch[p]);
                break;
            }
            case 1:  // the latches as they are
                data = a.latch[p];
                mask = 0xFF;
                break;
            case 2:  // the CPU byte's low bits as a colour
                data = alu(a, all_or_nothing(value & (1 << p)), a.latch[p]);
                break;
            case 3:  // set/reset through the rotated CPU byte as a further mask
                mask = uint8_t(bit_mask & rotate_right(value, rotate));
                data = all_or_nothing(a.gc[kGcSetReset] & (1 << p));
                break;
        }
        store_plane_byte(a, p, off, uint8_t((data & mask) | (a.latch[p] & ~mask)));
    }
}

}  // namespace pc::vga
