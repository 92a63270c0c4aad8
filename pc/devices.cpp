// The devices of this machine.  Each device file offers an attach function that claims its
// ports and memory and registers its clock; this is where the machine is put together.
#include "pc/internal/chipset.h"
#include "pc/internal/vga_adapter.h"
#include "pc/machine.h"

namespace pc {

void attach_devices(const MachineConfig& config) {
    attach_vga();
    attach_interrupt_controllers(config);
    attach_dma_controller(config);
    attach_sound_card(config);
}

}  // namespace pc
