// The VGA attribute controller: one port for index and data, told apart by a flip-flop
// that a read of input status 1 resets; the sixteen palette registers, mode control,
// overscan, colour plane enable and colour select, and the DAC entry an attribute shows.
#include "pc/internal/vga_adapter.h"

namespace pc::vga {

uint8_t attribute_controller_read(Adapter& a, uint16_t port) {
    if (port == kPortAttribute)
        return a.attr_index;
    return a.attr_index < kAttrRegisters ? a.attr[a.attr_index] : 0;
}

void attribute_controller_write(Adapter& a, uint16_t, uint8_t value) {
    if (!a.attr_data_next) {
        a.attr_index = value & kAttrIndexWriteMask;
    } else if ((a.attr_index & kAttrIndexMask) < kAttrRegisters) {
        a.attr[a.attr_index & kAttrIndexMask] = value;
        touch(a);
    }
    a.attr_data_next = !a.attr_data_next;
}

uint8_t attribute_dac_index(const Adapter& a, uint8_t attribute) {
    uint8_t pal = a.attr[attribute & 0x0F];
    if (a.attr[kAttrModeControl] & kAttrModePalette54)
        return uint8_t((pal & 0x0F) | ((a.attr[kAttrColourSelect] & 0x0F) << 4));
    return uint8_t((pal & 0x3F) | ((a.attr[kAttrColourSelect] & 0x0C) << 4));
}

}  // namespace pc::vga
