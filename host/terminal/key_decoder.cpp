#include "host/terminal/key_decoder.h"

#include <cstring>

namespace {

// Scan codes of the US keyboard for the printable ASCII characters 20h-7Eh.
constexpr uint8_t kScanOfPrintable[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

struct Builtin {
    const char* bytes;
    uint16_t word;
};

// What common terminals send in normal and application cursor-key mode.
const Builtin kBuiltins[] = {
    {"\033[A", kWordUp},
    {"\033OA", kWordUp},
    {"\033[B", kWordDown},
    {"\033OB", kWordDown},
    {"\033[C", kWordRight},
    {"\033OC", kWordRight},
    {"\033[D", kWordLeft},
    {"\033OD", kWordLeft},
    {"\033[H", kWordHome},
    {"\033OH", kWordHome},
    {"\033[1~", kWordHome},
    {"\033[7~", kWordHome},
    {"\033[F", kWordEnd},
    {"\033OF", kWordEnd},
    {"\033[4~", kWordEnd},
    {"\033[8~", kWordEnd},
    {"\033[2~", kWordInsert},
    {"\033[3~", kWordDelete},
    {"\033[5~", kWordPageUp},
    {"\033[6~", kWordPageDown},
    {"\033OP", function_key_word(1)},
    {"\033OQ", function_key_word(2)},
    {"\033OR", function_key_word(3)},
    {"\033OS", function_key_word(4)},
    {"\033[11~", function_key_word(1)},
    {"\033[12~", function_key_word(2)},
    {"\033[13~", function_key_word(3)},
    {"\033[14~", function_key_word(4)},
    {"\033[[A", function_key_word(1)},
    {"\033[[B", function_key_word(2)},
    {"\033[[C", function_key_word(3)},
    {"\033[[D", function_key_word(4)},
    {"\033[[E", function_key_word(5)},
    {"\033[15~", function_key_word(5)},
    {"\033[17~", function_key_word(6)},
    {"\033[18~", function_key_word(7)},
    {"\033[19~", function_key_word(8)},
    {"\033[20~", function_key_word(9)},
    {"\033[21~", function_key_word(10)},
    {"\033[23~", function_key_word(11)},
    {"\033[24~", function_key_word(12)},
    {"\033OM", kWordEnter},
    {"\033Ok", kWordPadPlus},
    {"\033Om", kWordPadMinus},
    {"\033Oj", kWordPadStar},
    {"\033Oo", 0x352F},  // keypad / as the main block's
};

void consume(KeyDecoder& d, int n) {
    std::memmove(d.buffer, d.buffer + n, size_t(d.length - n));
    d.length -= n;
}

// Length of an unknown CSI (ESC [ ... final) or SS3 (ESC O x) sequence at the start of the
// buffer; 0 while it is incomplete, -1 when the buffer holds no such sequence.
int unknown_sequence_length(const KeyDecoder& d) {
    if (d.length < 2 || (d.buffer[1] != '[' && d.buffer[1] != 'O'))
        return -1;
    if (d.buffer[1] == 'O')
        return d.length >= 3 ? 3 : 0;
    for (int i = 2; i < d.length; ++i) {
        if (d.buffer[i] >= 0x40 && d.buffer[i] <= 0x7E)
            return i + 1;
    }
    return 0;
}

// Bytes of a UTF-8 character from its first byte (characters beyond ASCII are no keys).
int utf8_length(uint8_t lead) {
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

}  // namespace

uint16_t key_word_of_byte(uint8_t b) {
    switch (b) {
        case 0x1B:
            return kWordEscape;
        case '\r':
        case '\n':
            return kWordEnter;
        case '\t':
            return kWordTab;
        case 0x08:
        case 0x7F:
            return kWordBackspace;
        default:
            break;
    }
    if (b >= 0x20 && b <= 0x7E)
        return key_word(kScanOfPrintable[b - 0x20], b);
    if (b >= 0x01 && b <= 0x1A)  // Ctrl and a letter
        return key_word(kLetterScan[b - 1], b);
    return 0;
}

void key_decoder_init(KeyDecoder& d) {
    d.sequence_count = 0;
    d.length = 0;
    for (const Builtin& b : kBuiltins)
        key_decoder_add(d, b.bytes, b.word);
}

void key_decoder_add(KeyDecoder& d, const char* sequence, uint16_t word) {
    if (sequence == nullptr || sequence[0] != '\033')
        return;
    size_t n = std::strlen(sequence);
    if (n < 2 || n >= sizeof d.sequences[0].bytes)
        return;
    for (int i = 0; i < d.sequence_count; ++i) {
        KeySequence& s = d.sequences[i];
        if (s.length == n && std::memcmp(s.bytes, sequence, n) == 0) {
            s.word = word;
            return;
        }
    }
    if (d.sequence_count >= KeyDecoder::kMaxSequences)
        return;
    KeySequence& s = d.sequences[d.sequence_count++];
    std::memcpy(s.bytes, sequence, n);
    s.length = uint8_t(n);
    s.word = word;
}

void key_decoder_feed(KeyDecoder& d, const uint8_t* bytes, int count, int64_t now_ns) {
    for (int i = 0; i < count; ++i) {
        if (d.length == KeyDecoder::kBufferBytes)
            consume(d, 1);  // a flood of bytes nobody decodes: drop the oldest
        d.buffer[d.length++] = bytes[i];
    }
    if (count > 0)
        d.last_byte_ns = now_ns;
}

int64_t key_decoder_deadline(const KeyDecoder& d) {
    if (d.length == 0 || d.buffer[0] != 0x1B)
        return -1;
    return d.last_byte_ns + d.escape_delay_ns;
}

bool key_decoder_next(KeyDecoder& d, int64_t now_ns, uint16_t* word) {
    while (d.length > 0) {
        uint8_t b = d.buffer[0];
        if (b != 0x1B) {
            int n = utf8_length(b);
            if (n > 1) {
                if (d.length < n && now_ns < d.last_byte_ns + d.escape_delay_ns)
                    return false;
                consume(d, n <= d.length ? n : d.length);
                continue;
            }
            consume(d, 1);
            uint16_t w = key_word_of_byte(b);
            if (w == 0)
                continue;
            *word = w;
            return true;
        }
        // Escape: the longest known sequence the buffer starts with, or wait while the
        // buffer may still become one.
        int best = -1;
        bool may_grow = false;
        for (int i = 0; i < d.sequence_count; ++i) {
            const KeySequence& s = d.sequences[i];
            if (s.length <= d.length) {
                if (std::memcmp(s.bytes, d.buffer, s.length) == 0 &&
                    (best < 0 || s.length > d.sequences[best].length))
                    best = i;
            } else if (std::memcmp(s.bytes, d.buffer, size_t(d.length)) == 0) {
                may_grow = true;
            }
        }
        bool timed_out = now_ns >= d.last_byte_ns + d.escape_delay_ns;
        if (may_grow && !timed_out)
            return false;
        if (best >= 0) {
            *word = d.sequences[best].word;
            consume(d, d.sequences[best].length);
            return true;
        }
        int unknown = unknown_sequence_length(d);
        if (unknown > 0) {
            consume(d, unknown);  // a key this machine has no word for
            continue;
        }
        if (unknown == 0 && !timed_out)
            return false;
        // Escape alone (or followed by something that is no sequence).
        consume(d, 1);
        *word = kWordEscape;
        return true;
    }
    return false;
}
