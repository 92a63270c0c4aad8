// The devices of this machine.  Each device file offers an attach function that resets
// its record, claims its ports and memory and registers its clock; this is where the
// machine is put together.
#include "pc/internal/machine.h"

namespace pc {

void attach_devices(const MachineConfig& config) {
    core::Machine& m = core::machine();
    attach_vga(m.vga);
    attach_interrupt_controllers(m.pics, config);
    attach_dma_controller(m.dma, config);
    attach_sound_card(m.card, m.dma, m.pics, config);
}

}  // namespace pc
