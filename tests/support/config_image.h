// The CONFIG.OSC the setup program writes for I/O base 220h and time constant 234 (45454
// samples a second), with the DMA channel, IRQ line and language given (English, 0, unless
// told; 0xFFFF is Italian): what the tests that run the analyzer put in its folder.
#pragma once

#include <cstdint>
#include <string>

std::string config_file(uint16_t dma = 1, uint16_t irq = 5, uint16_t language = 0);
