// The DMA controller ports of the channel, the sample memory with its page-aligned
// SampleBuffer, and the start of the auto-initialising transfer.
#include "analyzer/acquisition/dma.h"

#include "analyzer/acquisition/card_registers.h"
#include "analyzer/acquisition/dsp.h"
#include "analyzer/acquisition/interrupt.h"
#include "pc/pc.h"

namespace {

constexpr uint32_t kSampleBlockBytes = 80000;

// The first DMA controller's registers common to its channels.
constexpr uint16_t kDmaMaskPort = 0x0A;      // single-channel mask
constexpr uint16_t kDmaModePort = 0x0B;      // mode
constexpr uint16_t kDmaFlipFlopPort = 0x0C;  // byte-pointer flip-flop clear
// Mask register: set the channel's mask bit (the channel in bits 1-0).
constexpr uint8_t kDmaMaskOn = 0x04;
// Mode register: single transfers (01 in bits 7-6), address increment (bit 5 clear),
// auto-initialise (bit 4), write to memory (01 in bits 3-2).
constexpr uint8_t kDmaModeSingle = 0x40;
constexpr uint8_t kDmaModeAutoInit = 0x10;
constexpr uint8_t kDmaModeWrite = 0x04;
constexpr uint8_t kDmaRecordMode = kDmaModeSingle | kDmaModeAutoInit | kDmaModeWrite;
static_assert(kDmaRecordMode == 0x54);

}  // namespace

void configure_ports(AnalyzerState& s, uint16_t dma_channel) {
    switch (dma_channel) {
        case 0:
            s.dma_ports = DmaChannelPorts{0x87, 0x00, 0x01};
            break;
        case 2:
            s.dma_ports = DmaChannelPorts{0x81, 0x04, 0x05};
            break;
        case 3:
            s.dma_ports = DmaChannelPorts{0x82, 0x06, 0x07};
            break;
        default:  // 1, and anything else
            s.dma_ports = DmaChannelPorts{0x83, 0x02, 0x03};
            break;
    }
    s.irq_vector = uint16_t(s.irq_line + kPic1FirstVector);
    s.irq_mask_port = kPic1MaskPort;
}

void allocate_sample_buffer(AnalyzerState& s) {
    s.sample_block = pc::far_malloc(kSampleBlockBytes);
    if (s.sample_block.is_null()) {
        pc::std_write(pc::kStdout, s.language != 0 ? "Errore di allocazione della memoria\n"
                                                   : "Memory allocation error\n");
        pc::dos_exit(1);
    }
    uint32_t address = uint32_t(s.sample_block.segment) * 16 + s.sample_block.offset;
    s.dma_page = uint8_t(((address + 0xFFFF) >> 16) & 0x0F);
    s.sample_buffer = pc::FarPtr{uint16_t(s.dma_page << 12), 0};
}

void start_transfer(AnalyzerState& s, uint16_t length) {
    uint8_t c = uint8_t(s.dma_channel);
    uint16_t last = uint16_t(length - 1);
    pc::outportb(kDmaMaskPort, uint8_t(c | kDmaMaskOn));
    pc::outportb(kDmaFlipFlopPort, 0x01);  // any value clears it
    pc::outportb(kDmaModePort, uint8_t(c | kDmaRecordMode));
    pc::outportb(s.dma_ports.page_port, s.dma_page);
    pc::outportb(s.dma_ports.address_port, 0x00);
    pc::outportb(s.dma_ports.address_port, 0x00);
    pc::outportb(s.dma_ports.count_port, uint8_t(last & 0xFF));
    pc::outportb(s.dma_ports.count_port, uint8_t((last >> 8) & 0xFF));
    pc::outportb(kDmaMaskPort, c);
    dsp_write(s, kDspSetTimeConstant);
    dsp_write(s, uint8_t(s.time_constant));
    dsp_write(s, kDspSetBlockSize);
    dsp_write(s, uint8_t(last & 0xFF));
    dsp_write(s, uint8_t(last >> 8));
    dsp_write(s, kDspRecordAutoInitFast);
}
