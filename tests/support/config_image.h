// The CONFIG.OSC the setup program writes for English, I/O base 220h and time constant 234
// (45454 samples a second), with the DMA channel and IRQ line given: what the tests that run
// the analyzer put in its folder.
#pragma once

#include <cstdint>
#include <string>

std::string config_file(uint16_t dma = 1, uint16_t irq = 5);
