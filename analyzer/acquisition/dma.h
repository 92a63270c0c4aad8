// The sample buffer on a 64 KB page and its auto-initialising DMA transfer.
#pragma once

#include "analyzer/analyzer_state.h"

// DMA ports of the channel, and the interrupt vector and mask port of the line.
void configure_ports(AnalyzerState& s, uint16_t dma_channel);
// Ends the program with status 1 when the memory cannot be had.
void allocate_sample_buffer(AnalyzerState& s);
void start_transfer(AnalyzerState& s, uint16_t length);
