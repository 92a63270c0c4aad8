// The card's mixer: recorded input, its level, and the input readout.
#include "analyzer/acquisition/mixer.h"

#include "analyzer/acquisition/card_registers.h"
#include "pc/pc.h"

namespace {
// 17 is 0x11, so a step moves both four-bit halves of a level by one: 170 (0xAA) becomes 187
// (0xBB).
constexpr uint8_t kLevelStep = 17;

// The level register and shown level of a source.
uint8_t level_register(uint8_t source) {
    switch (source) {
        case kInputMic:
            return kMixerMicLevel;
        case kInputCd:
            return kMixerCdLevel;
        default:
            return kMixerLineLevel;
    }
}

// The microphone level is shown as stored; CD and line show their upper four bits, so 170 reads as
// 10.
int shown_level(const AnalyzerState& s) {
    switch (s.input_source) {
        case kInputMic:
            return s.mic_level;
        case kInputCd:
            return s.cd_level >> 4;
        default:
            return s.line_level >> 4;
    }
}
}  // namespace

void mixer_write(AnalyzerState& s, uint8_t reg, uint8_t value) {
    // The index goes first because it selects the register that the data byte then reaches.
    pc::outportb(uint16_t(s.io_base + kMixerIndexPort), reg);
    pc::delay_ms(1);
    pc::outportb(uint16_t(s.io_base + kMixerDataPort), value);
}

void mixer_select_input(AnalyzerState& s, uint8_t value) {
    mixer_write(s, kMixerInputSelect, value);
}

void show_input_readout(AnalyzerState& s) {
    pc::con_gotoxy(49, 29);
    pc::con_textcolor(10);
    switch (s.input_source) {
        case kInputMic:
            // The six characters before the number put it at column 55, where step_input_level
            // rewrites it alone. The trailing spaces wipe a digit left over when 10 drops to 9.
            pc::con_printf("MIC  ,%i   ", shown_level(s));
            break;
        case kInputCd:
            pc::con_printf("CD   ,%i   ", shown_level(s));
            break;
        default:
            pc::con_printf("LINE ,%i   ", shown_level(s));
            break;
    }
}

// Silences the other two sources in the mixer only; their levels stay in the state and come back
// when they are selected again.
void select_input_source(AnalyzerState& s, uint8_t source) {
    switch (source) {
        case kInputMic:
            mixer_select_input(s, kInputMic);
            mixer_write(s, kMixerCdLevel, 0);
            mixer_write(s, kMixerLineLevel, 0);
            mixer_write(s, kMixerMicLevel, s.mic_level);
            break;
        case kInputCd:
            mixer_select_input(s, kInputCd);
            mixer_write(s, kMixerLineLevel, 0);
            mixer_write(s, kMixerMicLevel, 0);
            mixer_write(s, kMixerCdLevel, s.cd_level);
            break;
        case kInputLine:
            mixer_select_input(s, kInputLine);
            mixer_write(s, kMixerCdLevel, 0);
            mixer_write(s, kMixerMicLevel, 0);
            mixer_write(s, kMixerLineLevel, s.line_level);
            break;
        default:
            return;  // not a source of this mixer
    }
    // Set before the readout, which takes both name and level from it.
    s.input_source = source;
    show_input_readout(s);
}

void step_input_level(AnalyzerState& s, int direction) {
    pc::con_gotoxy(55, 29);
    pc::con_textcolor(10);
    // Points into the state, so the new level outlasts this call and select_input_source can
    // restore it.
    uint8_t* level = s.input_source == kInputMic  ? &s.mic_level
                     : s.input_source == kInputCd ? &s.cd_level
                                                  : &s.line_level;
    uint8_t top = s.input_source == kInputMic ? 7 : 255;
    uint8_t step = s.input_source == kInputMic ? 1 : kLevelStep;
    if (direction == kLevelUp) {
        // From the start value 170, CD and line levels stay multiples of 17, so the last step up
        // goes from 238 to exactly 255 and the last step down from 17 to 0, without wrapping.
        if (*level >= top)
            return;
        *level = uint8_t(*level + step);
    } else {
        if (*level == 0)
            return;
        *level = uint8_t(*level - step);
    }
    pc::con_printf("%i   ", shown_level(s));
    mixer_write(s, level_register(s.input_source), *level);
}
