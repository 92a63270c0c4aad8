// The sound card at 220h (DMA channel and interrupt line as its jumpers are set, 1 and 5
// unless the machine's configuration says otherwise) as a record the machine owns: its port
// offsets, DSP commands and mixer registers.  The host-facing inputs (pc/sound_card.h)
// are a separate object that outlives the machine's power cycles.
#pragma once

#include <cstdint>

#include "pc/internal/dma_controller.h"
#include "pc/internal/interrupt_controllers.h"
#include "pc/machine.h"
#include "pc/sound_card.h"

namespace pc {

constexpr uint16_t kCardBase = 0x220;

// Port offsets from the base.
constexpr uint16_t kCardMixerIndex = 0x04;
constexpr uint16_t kCardMixerData = 0x05;
constexpr uint16_t kCardDspReset = 0x06;       // 1 then 0: reset
constexpr uint16_t kCardDspReadData = 0x0A;    // bytes the DSP answers with
constexpr uint16_t kCardDspWrite = 0x0C;       // commands and data; read: bit 7 busy
constexpr uint16_t kCardDspReadStatus = 0x0E;  // bit 7 data ready; reading acknowledges
                                               // the 8-bit interrupt
constexpr uint16_t kCardDspAck16 = 0x0F;       // acknowledges the 16-bit interrupt
constexpr uint16_t kCardLastPort = 0x0F;

constexpr uint8_t kDspReady = 0xAA;  // the byte a reset DSP answers with
// Status reads (+0Ch write buffer busy, +0Eh data ready) report their state in bit 7;
// the other bits read as ones.
constexpr uint8_t kDspStatusSet = 0xFF;
constexpr uint8_t kDspStatusClear = 0x7F;

// DSP commands this card knows.
enum class DspCommand : uint8_t {
    direct_output = 0x10,
    dma_output_8bit = 0x14,
    dma_input_8bit = 0x24,
    midi_output = 0x38,
    set_time_constant = 0x40,  // rate = 1000000 / (256 - tc)
    set_output_rate = 0x41,
    set_input_rate = 0x42,
    set_block_size = 0x48,  // block size - 1, low byte first
    auto_init_input_8bit = 0x98,
    mono_input = 0xA0,
    halt_dma_8bit = 0xD0,
    speaker_off = 0xD3,
    exit_auto_init_8bit = 0xDA,
    invert_byte = 0xE0,
    write_test_register = 0xE4,
};

// Mixer registers.
constexpr uint8_t kMixerReset = 0x00;        // any write: power-on levels
constexpr uint8_t kMixerMicLevel = 0x0A;     // bits 2-0
constexpr uint8_t kMixerInputSelect = 0x0C;  // bits 2-1: the recorded input
constexpr uint8_t kMixerCdLevel = 0x28;      // left and right 4-bit halves
constexpr uint8_t kMixerLineLevel = 0x2E;
// Input select values (bits 2-1 of kMixerInputSelect); the other two select the
// microphone.
constexpr uint8_t kMixerSelectCd = 1;
constexpr uint8_t kMixerSelectLine = 3;

// The built-in test signal: a logarithmic sweep from 50 Hz to 0.45 x the rate every 8 s,
// a steady 440 Hz tone with its 2nd, 3rd and 5th harmonics, and a little noise.
struct TestSignal {
    uint64_t n = 0;  // samples produced since the sweep started
    double sweep_phase = 0;
    double tone_phase = 0;
    uint32_t noise = 0x1234567u;
};

constexpr int kDspQueueSize = 256;

struct Card {
    // The wiring: the DMA controller and interrupt controllers of the machine.
    DmaController* dma = nullptr;
    PicPair* pics = nullptr;

    bool present = false;
    int dma_channel = 1;  // the jumpers: the DMA request and the interrupt line
    int irq_line = 5;
    int dsp_noise_bytes = 0;  // bytes presented before kDspReady after a reset

    // DSP output queue (bytes read at kCardDspReadData).
    uint8_t queue[kDspQueueSize] = {};
    int queue_head = 0;
    int queue_count = 0;
    uint8_t last_byte = 0xFF;
    int data_delay = 0;  // accesses of the read ports before the queued bytes show
    int busy_reads = 0;  // reads of kCardDspWrite that still report busy
    bool in_reset = false;

    // Command parsing.
    uint8_t command = 0;
    int args_needed = 0;
    int args_have = 0;
    uint8_t args[2] = {0, 0};

    // Settings.
    uint8_t time_constant = 0;
    uint32_t block_size = 2048;
    bool mono = false;
    bool speaker_on = true;

    // Recording.
    bool recording = false;
    bool halted = false;
    bool stop_after_block = false;
    int32_t rate = 0;
    int64_t origin_ns = 0;  // sample k is due at origin + (k + 1) / rate seconds
    int64_t index = 0;      // samples due and handled since origin, below rate
    uint32_t in_block = 0;
    bool irq_pending = false;

    // Mixer: every level 0 and the microphone selected at power-on.
    uint8_t mixer_index = 0;
    uint8_t mixer[256] = {};
    CardInput selected = kCardMicrophone;
    int32_t gain_q16 = 0;

    TestSignal signal;
    uint32_t mic_noise = 0x2545F491u;
};

void attach_sound_card(Card& card, DmaController& dma, PicPair& pics, const MachineConfig& config);

}  // namespace pc
