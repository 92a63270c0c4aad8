// Turns the bytes a terminal sends into BIOS key words (scan code high, character low).
//
// Escape sequences come from the terminal's own description and from the forms common
// terminals send in either cursor-key and keypad mode, with modifiers (ESC [ 1 ; 5 A) as
// the BIOS words of Ctrl, Alt and Shift; ESC and a character is Alt with that key; a
// character beyond ASCII is its code page 437 character, without scan code.  What has no
// BIOS word is dropped whole.  A lone Escape is only known to be one when nothing follows
// it within the escape delay, timed from the last byte that came; bytes that are still
// waiting to be read are not "nothing" (the host does not let the delay run out then).
#pragma once

#include <cstdint>

#include "host/core/bios_keys.h"

constexpr int64_t kEscapeDelayNs = 100 * 1000000LL;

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
// When the bytes still held are to be decided (a waiting Escape, the start of a sequence or
// of a character), or -1 when none is held.
int64_t key_decoder_deadline(const KeyDecoder& d);
// The key word of a single byte (ASCII, control codes); 0 for bytes that are no key.
uint16_t key_word_of_byte(uint8_t byte);
