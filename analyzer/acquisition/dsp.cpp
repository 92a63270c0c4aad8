// The card's DSP: reset pulse, command bytes with the busy wait, time constant and the
// start-up check.
#include "analyzer/acquisition/dsp.h"

#include "analyzer/acquisition/card_registers.h"
#include "pc/pc.h"

// The DSP's answer byte is left unread here; dsp_init polls for it.
void dsp_reset(AnalyzerState& s) {
    pc::inportb(uint16_t(s.io_base + kDspReadStatusPort));
    pc::outportb(uint16_t(s.io_base + kDspResetPort), 1);
    // Four reads are the whole reset pulse.
    for (int i = 0; i < 4; ++i)
        pc::inportb(uint16_t(s.io_base + kDspResetPort));
    pc::outportb(uint16_t(s.io_base + kDspResetPort), 0);
}

// Returns only once the busy bit clears, with no time limit, so dsp_init sends its first command
// only after the reset answer has arrived.
void dsp_write(AnalyzerState& s, uint8_t value) {
    while (pc::inportb(uint16_t(s.io_base + kDspWritePort)) & kDspWriteBusy) {
    }
    pc::outportb(uint16_t(s.io_base + kDspWritePort), value);
}

void dsp_set_time_constant(AnalyzerState& s, uint8_t time_constant) {
    pc::inportb(uint16_t(s.io_base + kDspReadStatusPort));
    dsp_write(s, kDspSetTimeConstant);
    // The DSP takes this byte as the operand of the command before it, so nothing may be written
    // between the two.
    dsp_write(s, time_constant);
}

void dsp_init(AnalyzerState& s) {
    dsp_reset(s);
    bool answered = false;
    // A poll that finds no data still uses up one of the 100 tries; a byte other than 0xAA is
    // dropped and polling goes on.
    for (int poll = 0; poll < 100 && !answered; ++poll) {
        if ((pc::inportb(uint16_t(s.io_base + kDspReadStatusPort)) & kDspDataWaiting) == 0)
            continue;
        answered = pc::inportb(uint16_t(s.io_base + kDspReadDataPort)) == kDspResetAnswer;
    }
    if (!answered) {
        pc::std_write(pc::kStdout, s.language != 0
                                       ? "Impossibile inizializzare la scheda sonora!\n\r"
                                       : "Unable to initialize sound card !!!\n\r");
        pc::dos_exit(1);
    }
    dsp_write(s, kDspInputMono);
    dsp_write(s, kDspSpeakerOff);
}
