// The VGA CRT controller: index and data ports (at 3B4h/3B5h and 3D4h/3D5h alike) for
// registers 00h-18h, and input status 1, whose display enable and vertical retrace bits
// come and go with every read.
#include "pc/internal/vga_adapter.h"

namespace pc::vga {

uint8_t crtc_read(Adapter& a, uint16_t port) {
    switch (port) {
        case kPortCrtcIndexMono:
        case kPortCrtcIndexColour:
            return a.crtc_index;
        case kPortCrtcDataMono:
        case kPortCrtcDataColour:
            return a.crtc_index < kCrtcRegisters ? a.crtc[a.crtc_index] : 0xFF;
        default:  // input status 1
            // Display enable and vertical retrace come and go with every read, so loops
            // that wait for either end.  Resets the attribute flip-flop.
            a.attr_data_next = false;
            ++a.status_reads;
            return (a.status_reads & 1) ? kStatusDisplayEnableRetrace : 0x00;
    }
}

void crtc_write(Adapter& a, uint16_t port, uint8_t value) {
    switch (port) {
        case kPortCrtcIndexMono:
        case kPortCrtcIndexColour:
            a.crtc_index = value & kCrtcIndexMask;
            return;
        case kPortCrtcDataMono:
        case kPortCrtcDataColour:
            if (a.crtc_index < kCrtcRegisters) {
                a.crtc[a.crtc_index] = value;
                touch(a);
            }
            return;
        default:  // input status 1 is read-only
            return;
    }
}

}  // namespace pc::vga
