// The VGA adapter as a device of the machine: its record, the ports 3B4h-3BAh, 3C0h-3CFh
// and 3D4h-3DAh handed to the sub-unit that owns each, the memory windows (the planes
// behind A0000h; text memory at B0000h-BFFFFh is plain RAM that the picture is read
// from), and the register values a mode set loads.
#include <cstring>
#include <memory>

#include "pc/bios_data.h"
#include "pc/internal/machine.h"
#include "pc/internal/vga_adapter.h"

namespace pc {
namespace vga {
namespace {

// Connects the machine's one adapter record to its memory windows and I/O ports. attach_vga builds
// the record and then hands its address as context to each window and port range, so the handlers
// work on it without a lookup; port_in and port_out pick the sub-unit by port number and pass the
// record on. load_mode_registers instead stores a mode's values directly in the record, then
// refreshes the write path and marks the picture. The record must be built before anything is
// mapped, and the BIOS boot that sets the first mode comes last.
constexpr uint8_t kColourPalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                        0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
// Uses bits 3 and 4 alone, to which the mono DAC gives 42 and 21: 0x08 shows level 42, 0x10 shows
// 21 and 0x18 shows 63.
constexpr uint8_t kMonoPalette[16] = {0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08,
                                      0x10, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18};

// Text memory is RAM; writes only tell the picture that it may have changed.
uint8_t text_read(void*, uint32_t linear) {
    return ram()[linear];
}
void text_write(void* ctx, uint32_t linear, uint8_t value) {
    Adapter& a = *static_cast<Adapter*>(ctx);
    // Counted even when the stored byte equals the old one.
    ++a.writes;
    ram()[linear] = value;
    touch_text_byte(a, linear);
}

uint8_t port_in(void* ctx, uint16_t port) {
    Adapter& a = *static_cast<Adapter*>(ctx);
    switch (port) {
        case kPortAttribute:
        case kPortAttributeRead:
            return attribute_controller_read(a, port);
        case kPortSeqIndex:
        case kPortSeqData:
            return sequencer_read(a, port);
        case kPortPelMask:
        case kPortDacReadIndex:
        case kPortDacWriteIndex:
        case kPortDacData:
            return dac_read(a, port);
        // Read at one port and written at another, this register belongs to no sub-unit and is
        // kept directly in the record.
        case kPortMiscRead:
            return a.misc;
        case kPortGcIndex:
        case kPortGcData:
            return graphics_controller_read(a, port);
        // The mono and colour addresses reach the same CRTC, whatever mode is set.
        case kPortCrtcIndexMono:
        case kPortCrtcIndexColour:
        case kPortCrtcDataMono:
        case kPortCrtcDataColour:
        case kPortStatusMono:
        case kPortStatusColour:
            return crtc_read(a, port);
        // Ports inside the claimed ranges that have no case above, such as the miscellaneous write
        // port, read as 0xFF.
        default:
            return 0xFF;
    }
}

void port_out(void* ctx, uint16_t port, uint8_t value) {
    Adapter& a = *static_cast<Adapter*>(ctx);
    switch (port) {
        case kPortAttribute:
            attribute_controller_write(a, port, value);
            return;
        case kPortMiscWrite:
            a.misc = value;
            return;
        case kPortSeqIndex:
        case kPortSeqData:
            sequencer_write(a, port, value);
            return;
        case kPortPelMask:
        case kPortDacReadIndex:
        case kPortDacWriteIndex:
        case kPortDacData:
            dac_write(a, port, value);
            return;
        case kPortGcIndex:
        case kPortGcData:
            graphics_controller_write(a, port, value);
            return;
        case kPortCrtcIndexMono:
        case kPortCrtcIndexColour:
        case kPortCrtcDataMono:
        case kPortCrtcDataColour:
            crtc_write(a, port, value);
            return;
        default:
            return;
    }
}

}  // namespace

Adapter& adapter() {
    return core::machine().vga;
}

void load_mode_registers(uint8_t mode) {
    Adapter& a = adapter();
    // Any mode other than graphics and mono text gets the colour text values.
    const bool graphics = mode == kVideoModeGraphics;
    const bool mono = mode == kVideoModeMonoText;
    a.mode = mode;
    std::memset(a.seq, 0, sizeof a.seq);
    std::memset(a.gc, 0, sizeof a.gc);
    std::memset(a.crtc, 0, sizeof a.crtc);
    std::memset(a.attr, 0, sizeof a.attr);
    a.seq[kSeqReset] = 0x03;
    a.seq[kSeqClockingMode] = graphics ? 0x01 : 0x00;
    a.seq[kSeqMapMask] = graphics ? kMapMaskAllPlanes : 0x03;
    a.seq[kSeqMemoryMode] = graphics ? 0x06 : 0x02;
    a.gc[kGcMode] = graphics ? 0x00 : kGcModeOddEven;
    a.gc[kGcMiscellaneous] = graphics ? 0x05 : (mono ? 0x0A : 0x0E);
    a.gc[kGcColourDontCare] = 0x0F;
    a.gc[kGcBitMask] = 0xFF;
    a.misc = mono ? 0x66 : (graphics ? 0xE3 : 0x67);
    std::memcpy(a.attr, mono ? kMonoPalette : kColourPalette, kAttrPaletteEntries);
    a.attr[kAttrModeControl] = graphics ? 0x01 : (mono ? 0x0E : 0x0C);
    a.attr[kAttrColourPlaneEnable] = 0x0F;
    a.attr[kAttrHorizontalPanning] = graphics ? 0x00 : 0x08;
    a.attr_index = kAttrPaletteAddressSource;
    a.attr_data_next = false;
    a.pel_mask = 0xFF;
    for (int i = 0; i < 256; ++i) {
        // Entries repeat every 64, with weight 42 for bits 0 to 2 and 21 for bits 3 to 5 in colour
        // modes. Entry 0x14 becomes (42, 21, 0), the brown that the colour palette gives attribute
        // 6.
        int e = i & 0x3F;
        if (mono) {
            uint8_t level = uint8_t(((e >> 3) & 1) * 42 + ((e >> 4) & 1) * 21);
            a.dac[i][0] = a.dac[i][1] = a.dac[i][2] = level;
        } else {
            a.dac[i][0] = uint8_t(((e >> 2) & 1) * 42 + ((e >> 5) & 1) * 21);
            a.dac[i][1] = uint8_t(((e >> 1) & 1) * 42 + ((e >> 4) & 1) * 21);
            a.dac[i][2] = uint8_t((e & 1) * 42 + ((e >> 3) & 1) * 21);
        }
    }
    a.text_font = kFont8x16;
    a.text_cell_height = 16;
    a.graphics_font = kFont8x16;
    a.graphics_cell_height = 16;
    a.crtc[kCrtcMaxScanLine] = graphics ? 0x40 : 0x4F;
    a.crtc[kCrtcCursorStart] = 0x0D;
    a.crtc[kCrtcCursorEnd] = 0x0E;
    a.crtc[kCrtcUnderline] = graphics ? 0x00 : (mono ? 0x0D : 0x1F);
    // The stores above bypass sequencer_write and graphics_controller_write, so the refresh is
    // done here, once the registers hold their final values.
    refresh_write_path(a);
    touch(a);
}

}  // namespace vga

void attach_vga(vga::Adapter& a) {
    std::construct_at(&a);  // power-on state, built in place (the planes are large)
    // The mappings keep this address, so the record must stay in place as long as they are in use.
    map_memory(0xA0000, 0xAFFFF, vga::plane_read, vga::plane_write, &a);
    map_memory(kTextMemoryMono, 0xBFFFF, vga::text_read, vga::text_write, &a);
    claim_ports(vga::kPortCrtcIndexMono, vga::kPortStatusMono, vga::port_in, vga::port_out, &a);
    claim_ports(vga::kPortAttribute, vga::kPortGcData, vga::port_in, vga::port_out, &a);
    claim_ports(vga::kPortCrtcIndexColour, vga::kPortStatusColour, vga::port_in, vga::port_out, &a);
    // Comes before the boot call, which uses mono text only when the configuration asks for it and
    // colour text for every other value.
    attach_video_bios();
    // Power-on: the BIOS sets the boot video mode.
    video_bios_boot(machine_config().boot_video_mode == kVideoModeMonoText ? kVideoModeMonoText
                                                                           : kVideoModeColourText);
}

}  // namespace pc
