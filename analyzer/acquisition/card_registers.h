// The sound card as the analyzer programs it: its ports as offsets from io_base, the DSP's
// status bits and answer, the DSP commands the analyzer sends, and the mixer registers.
#pragma once

#include <cstdint>

// Ports, as offsets from io_base.
constexpr uint16_t kMixerIndexPort = 0x04;     // write: mixer register index
constexpr uint16_t kMixerDataPort = 0x05;      // write: mixer register data
constexpr uint16_t kDspResetPort = 0x06;       // 1 starts the reset pulse, 0 ends it
constexpr uint16_t kDspReadDataPort = 0x0A;    // read: the DSP's data byte
constexpr uint16_t kDspWritePort = 0x0C;       // write: command or data; read: write status
constexpr uint16_t kDspReadStatusPort = 0x0E;  // read: read status; acknowledges 8-bit interrupts
constexpr uint16_t kDspAck16BitPort = 0x0F;    // read: acknowledges 16-bit interrupts

// Bit 7 of the write status: the DSP cannot take a byte yet.
constexpr uint8_t kDspWriteBusy = 0x80;
// Bit 7 of the read status: a byte waits at the read-data port.
constexpr uint8_t kDspDataWaiting = 0x80;
// The byte a DSP presents after its reset.
constexpr uint8_t kDspResetAnswer = 0xAA;

// DSP commands.
constexpr uint8_t kDspSetTimeConstant = 0x40;     // followed by the time constant
constexpr uint8_t kDspSetBlockSize = 0x48;        // followed by (size - 1) low, high
constexpr uint8_t kDspRecordAutoInitFast = 0x98;  // high-speed 8-bit auto-initialising input
constexpr uint8_t kDspInputMono = 0xA0;           // recording input mode mono
constexpr uint8_t kDspSpeakerOff = 0xD3;          // speaker output off
constexpr uint8_t kDspHaltDma = 0xD0;             // halts an 8-bit DMA operation
constexpr uint8_t kDspEndAutoInit = 0xDA;         // ends 8-bit auto-initialising DMA

// Mixer registers.
constexpr uint8_t kMixerMicLevel = 0x0A;
constexpr uint8_t kMixerInputSelect = 0x0C;
constexpr uint8_t kMixerCdLevel = 0x28;
constexpr uint8_t kMixerLineLevel = 0x2E;
