// The card's mixer: recorded input, its level, and the input readout.
#include "analyzer/acquisition/mixer.h"

#include "pc/pc.h"

namespace {
constexpr uint8_t kLevelStep = 17;

// The level register and shown level of a source.
uint8_t level_register(uint8_t source) {
    switch (source) {
        case kInputMic:
            return 0x0A;
        case kInputCd:
            return 0x28;
        default:
            return 0x2E;
    }
}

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
    pc::outportb(uint16_t(s.io_base + 0x04), reg);
    pc::delay_ms(1);
    pc::outportb(uint16_t(s.io_base + 0x05), value);
}

void mixer_select_input(AnalyzerState& s, uint8_t value) {
    mixer_write(s, 0x0C, value);
}

void show_input_readout(AnalyzerState& s) {
    pc::con_gotoxy(49, 29);
    pc::con_textcolor(10);
    switch (s.input_source) {
        case kInputMic:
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

void select_input_source(AnalyzerState& s, uint8_t source) {
    switch (source) {
        case kInputMic:
            mixer_select_input(s, kInputMic);
            mixer_write(s, 0x28, 0);
            mixer_write(s, 0x2E, 0);
            mixer_write(s, 0x0A, s.mic_level);
            break;
        case kInputCd:
            mixer_select_input(s, kInputCd);
            mixer_write(s, 0x2E, 0);
            mixer_write(s, 0x0A, 0);
            mixer_write(s, 0x28, s.cd_level);
            break;
        case kInputLine:
            mixer_select_input(s, kInputLine);
            mixer_write(s, 0x28, 0);
            mixer_write(s, 0x0A, 0);
            mixer_write(s, 0x2E, s.line_level);
            break;
        default:
            return;  // not a source of this mixer
    }
    s.input_source = source;
    show_input_readout(s);
}

void step_input_level(AnalyzerState& s, int direction) {
    pc::con_gotoxy(55, 29);
    pc::con_textcolor(10);
    uint8_t* level = s.input_source == kInputMic  ? &s.mic_level
                     : s.input_source == kInputCd ? &s.cd_level
                                                  : &s.line_level;
    uint8_t top = s.input_source == kInputMic ? 7 : 255;
    uint8_t step = s.input_source == kInputMic ? 1 : kLevelStep;
    if (direction == kLevelUp) {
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
