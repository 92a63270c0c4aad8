// The VGA sequencer: its index and data ports.  The map mask (register 2) chooses the
// planes CPU writes reach; bit 5 of clocking mode (register 1) turns the screen off.
#include "pc/internal/vga_adapter.h"

namespace pc::vga {

uint8_t sequencer_read(Adapter& a, uint16_t port) {
    if (port == kPortSeqIndex)
        return a.seq_index;
    return a.seq[a.seq_index & (kSeqRegisters - 1)];
}

void sequencer_write(Adapter& a, uint16_t port, uint8_t value) {
    if (port == kPortSeqIndex) {
        a.seq_index = value;
        return;
    }
    const uint8_t reg = a.seq_index & (kSeqRegisters - 1);
    a.seq[reg] = value;
    // The map mask only steers CPU writes; the other registers change what is shown.
    if (reg == kSeqMapMask)
        refresh_write_path(a);
    else
        touch(a);
}

bool screen_on() {
    return (adapter().seq[kSeqClockingMode] & kClockingScreenOff) == 0;
}

}  // namespace pc::vga
