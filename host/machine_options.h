// Test options of the emulated machine, taken from the environment of a real run so that
// tests of the real binaries can change the machine (never the programs' settings).
//   OSTREVAN_PC_NO_CARD=1            no sound card in the machine
//   OSTREVAN_PC_DSP_NOISE=n          the DSP presents n other bytes before 0xAA
#pragma once

#include "pc/pc.h"

pc::MachineConfig machine_config_from_environment();
