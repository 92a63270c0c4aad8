// The devices of this machine.  Each device file offers an attach function that claims its
// ports and memory and registers its clock; this is where the machine is put together.
#include "pc/chipset.h"
#include "pc/pc.h"
#include "pc/vga_core.h"

namespace pc {

void attach_devices(const MachineConfig& config) {
    attach_vga();
    attach_interrupt_controllers(config);
    attach_dma_controller(config);
    attach_sound_card(config);
}

}  // namespace pc
