// The devices of this machine.  Each device file offers an attach function that claims its
// ports and memory and registers its clock; this is where the machine is put together.
#include "pc/pc.h"
#include "pc/vga_core.h"

namespace pc {

void attach_devices(const MachineConfig& config) {
    (void)config;
    attach_vga();
}

}  // namespace pc
