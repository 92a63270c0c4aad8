#include "host/machine_options.h"

#include <cstdlib>

pc::MachineConfig machine_config_from_environment() {
    pc::MachineConfig config;
    const char* no_card = std::getenv("OSTREVAN_PC_NO_CARD");
    if (no_card != nullptr && no_card[0] != 0 && no_card[0] != '0')
        config.sound_card = false;
    const char* noise = std::getenv("OSTREVAN_PC_DSP_NOISE");
    if (noise != nullptr)
        config.dsp_bytes_before_ready = std::atoi(noise);
    return config;
}
