// Turns the bytes a terminal sends into BIOS key words (scan code high, character low).
//
// Escape sequences come from the terminal's own description and from the forms common
// terminals send in either cursor-key mode.  A lone Escape is only known to be one when
// nothing follows it within the escape delay.
#pragma once

#include <cstdint>

#include "host/common/bios_keys.h"

constexpr int64_t kEscapeDelayNs = 25 * 1000000LL;

struct KeySequence {
    char bytes[12];
    uint8_t length;
    uint16_t word;
};

struct KeyDecoder {
    static constexpr int kMaxSequences = 96;
    static constexpr int kBufferBytes = 64;
    KeySequence sequences[kMaxSequences];
    int sequence_count = 0;
    uint8_t buffer[kBufferBytes];
    int length = 0;
    int64_t last_byte_ns = 0;
    int64_t escape_delay_ns = kEscapeDelayNs;
};

// Empties the decoder and gives it the built-in sequences of common terminals.
void key_decoder_init(KeyDecoder& d);
// Adds (or overrides) a sequence, e.g. one the terminal description names.  Sequences
// that do not start with Escape or are too long are ignored.
void key_decoder_add(KeyDecoder& d, const char* sequence, uint16_t word);
// Bytes read from the terminal at time now_ns.
void key_decoder_feed(KeyDecoder& d, const uint8_t* bytes, int count, int64_t now_ns);
// The next complete key, false when none is complete yet.
bool key_decoder_next(KeyDecoder& d, int64_t now_ns, uint16_t* word);
// When a waiting Escape is to be decided (key_decoder_next then gives it), or -1.
int64_t key_decoder_deadline(const KeyDecoder& d);
// The key word of a single byte (ASCII, control codes); 0 for bytes that are no key.
uint16_t key_word_of_byte(uint8_t byte);
