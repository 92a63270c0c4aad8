// The VGA DAC: 256 entries of three six-bit components, written and read through
// auto-incrementing indices (three data accesses per entry), and the pel mask.
#include "pc/internal/vga_adapter.h"

namespace pc::vga {

uint8_t dac_read(Adapter& a, uint16_t port) {
    switch (port) {
        case kPortPelMask:
            return a.pel_mask;
        // Both data directions share one component counter, so a port data read in the middle of a
        // triple being written shifts the writes that follow.
        case kPortDacReadIndex:  // the DAC state: 3 reading, 0 writing
            return a.dac_reading ? 0x03 : 0x00;
        case kPortDacWriteIndex:
            return a.dac_write_index;
        default: {  // kPortDacData
            uint8_t v = a.dac[a.dac_read_index][a.dac_component];
            if (++a.dac_component == 3) {
                a.dac_component = 0;
                ++a.dac_read_index;
            }
            return v;
        }
    }
}

void dac_write(Adapter& a, uint16_t port, uint8_t value) {
    switch (port) {
        case kPortPelMask:
            a.pel_mask = value;
            touch(a);
            return;
        case kPortDacReadIndex:
            a.dac_read_index = value;
            a.dac_component = 0;
            a.dac_reading = true;
            return;
        case kPortDacWriteIndex:
            a.dac_write_index = value;
            // Writing either index restarts at the first component, so a triple left half done
            // does not shift the next one.
            a.dac_component = 0;
            a.dac_reading = false;
            return;
        default:  // kPortDacData
            // Only six bits are kept, so FFh is stored as 3Fh. The masked value is also what a
            // later read returns.
            a.dac[a.dac_write_index][a.dac_component] = value & 0x3F;
            if (++a.dac_component == 3) {
                a.dac_component = 0;
                ++a.dac_write_index;
            }
            touch(a);
            return;
    }
}

uint32_t dac_rgb(const Adapter& a, uint8_t index) {
    // The pel mask applies here, on the way to the picture, and not to port accesses: with mask
    // 0Fh, index 3Fh shows entry 0Fh.
    const uint8_t* c = a.dac[index & a.pel_mask];
    // The top two bits are repeated at the bottom so that full scale stays full scale: 3Fh becomes
    // FCh | 03h = FFh, 20h becomes 82h and 0 stays 0.
    auto eight = [](uint8_t v) { return uint32_t((v << 2) | (v >> 4)); };
    return (eight(c[0]) << 16) | (eight(c[1]) << 8) | eight(c[2]);
}

}  // namespace pc::vga
