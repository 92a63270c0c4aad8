#include "host/terminal/key_decoder.h"

#include <cstring>

#include "host/core/cp437.h"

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
    {"\033[Z", kWordBackTab},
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
    // The keypad in application mode: its digits and point as Num Lock gives them.
    {"\033Op", 0x5230},
    {"\033Oq", 0x4F31},
    {"\033Or", 0x5032},
    {"\033Os", 0x5133},
    {"\033Ot", 0x4B34},
    {"\033Ou", 0x4C35},
    {"\033Ov", 0x4D36},
    {"\033Ow", 0x4737},
    {"\033Ox", 0x4838},
    {"\033Oy", 0x4939},
    {"\033On", 0x532E},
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

// The cursor and editing keys, and the words the enhanced keyboard's BIOS gives for them
// alone (or with Shift), with Ctrl and with Alt.
enum class EditKey : uint8_t { up, down, right, left, home, end, insert, del, page_up, page_down };
struct EditWords {
    uint16_t plain, ctrl, alt;
};
constexpr EditWords kEditWords[] = {
    {kWordUp, 0x8D00, 0x9800},       {kWordDown, 0x9100, 0xA000},   {kWordRight, 0x7400, 0x9D00},
    {kWordLeft, 0x7300, 0x9B00},     {kWordHome, 0x7700, 0x9700},   {kWordEnd, 0x7500, 0x9F00},
    {kWordInsert, 0x9200, 0xA200},   {kWordDelete, 0x9300, 0xA300}, {kWordPageUp, 0x8400, 0x9900},
    {kWordPageDown, 0x7600, 0xA100},
};

// The modifier parameter of xterm's forms (1 + Shift 1, Alt 2, Ctrl 4, Meta 8), with Alt
// counting before Ctrl before Shift as the BIOS words do.
KeyModifier modifier_of(int parameter) {
    int bits = parameter > 1 ? parameter - 1 : 0;
    if ((bits & 0x0A) != 0)
        return KeyModifier::alt;
    if ((bits & 0x04) != 0)
        return KeyModifier::ctrl;
    if ((bits & 0x01) != 0)
        return KeyModifier::shift;
    return KeyModifier::none;
}

uint16_t edit_key_word(EditKey key, KeyModifier modifier) {
    const EditWords& w = kEditWords[int(key)];
    if (modifier == KeyModifier::alt)
        return w.alt;
    if (modifier == KeyModifier::ctrl)
        return w.ctrl;
    return w.plain;  // Shift gives the grey keys' own word
}

// A key by the final byte of its sequence (ESC [ 1 ; m A, ESC O m P): 0 when unknown.
uint16_t key_of_final(uint8_t final, KeyModifier modifier) {
    switch (final) {
        case 'A':
            return edit_key_word(EditKey::up, modifier);
        case 'B':
            return edit_key_word(EditKey::down, modifier);
        case 'C':
            return edit_key_word(EditKey::right, modifier);
        case 'D':
            return edit_key_word(EditKey::left, modifier);
        case 'H':
            return edit_key_word(EditKey::home, modifier);
        case 'F':
            return edit_key_word(EditKey::end, modifier);
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return function_key_word(final - 'P' + 1, modifier);
        default:
            return 0;
    }
}

// A key by the number of its ESC [ n ~ form: 0 when unknown.
uint16_t key_of_number(int number, KeyModifier modifier) {
    switch (number) {
        case 1:
        case 7:
            return edit_key_word(EditKey::home, modifier);
        case 4:
        case 8:
            return edit_key_word(EditKey::end, modifier);
        case 2:
            return edit_key_word(EditKey::insert, modifier);
        case 3:
            return edit_key_word(EditKey::del, modifier);
        case 5:
            return edit_key_word(EditKey::page_up, modifier);
        case 6:
            return edit_key_word(EditKey::page_down, modifier);
        default:
            break;
    }
    if (number >= 11 && number <= 15)
        return function_key_word(number - 10, modifier);
    if (number >= 17 && number <= 21)
        return function_key_word(number - 11, modifier);
    if (number == 23 || number == 24)
        return function_key_word(number - 12, modifier);
    return 0;
}

// A control sequence at the start of the buffer: ESC [ parameters final (CSI) or
// ESC O parameters final (SS3).  The rxvt forms end in $ (Shift), ^ (Ctrl) or @ (both).
struct ControlSequence {
    int length;  // 0 while incomplete; -1 when broken off by a control character at length
    int parameters[2];
    int parameter_count;
    uint8_t final;
};

ControlSequence parse_control_sequence(const KeyDecoder& d) {
    ControlSequence c{0, {0, 0}, 0, 0};
    bool in_number = false;
    for (int i = 2; i < d.length; ++i) {
        uint8_t b = d.buffer[i];
        if (b >= '0' && b <= '9') {
            if (!in_number) {
                if (c.parameter_count < 2)
                    c.parameters[c.parameter_count] = 0;
                ++c.parameter_count;
                in_number = true;
            }
            int at = c.parameter_count - 1;
            if (at < 2 && c.parameters[at] < 10000)
                c.parameters[at] = c.parameters[at] * 10 + (b - '0');
            continue;
        }
        if (b == ';') {
            if (!in_number)
                ++c.parameter_count;  // an empty parameter
            in_number = false;
            continue;
        }
        if (b < 0x20 || b == 0x7F) {
            c.length = -i;
            return c;
        }
        if ((b >= 0x40 && b <= 0x7E) || b == '$') {
            c.length = i + 1;
            c.final = b;
            return c;
        }
        // Other parameter and intermediate bytes (< = > ? and 20h-2Fh) belong to forms no
        // key uses; they are skipped up to the final byte.
        in_number = false;
        c.parameter_count = 3;
    }
    return c;
}

// The key word of a complete control sequence, 0 for a key this machine has no word for.
uint16_t control_sequence_word(const ControlSequence& c, bool ss3) {
    if (c.parameter_count > 2)
        return 0;
    int first = c.parameter_count >= 1 ? c.parameters[0] : 0;
    int second = c.parameter_count >= 2 ? c.parameters[1] : 0;
    if (ss3)  // ESC O m P: the modifier alone
        return c.parameter_count <= 1 ? key_of_final(c.final, modifier_of(first)) : 0;
    switch (c.final) {
        case '~':
            return key_of_number(first, modifier_of(second));
        case '$':
            return c.parameter_count == 1 ? key_of_number(first, KeyModifier::shift) : 0;
        case '^':
        case '@':
            return c.parameter_count == 1 ? key_of_number(first, KeyModifier::ctrl) : 0;
        default:
            if (c.parameter_count == 2 && first == 1)
                return key_of_final(c.final, modifier_of(second));
            if (c.parameter_count == 0)
                return key_of_final(c.final, KeyModifier::none);
            return 0;
    }
}

// Alt and a key of the main block (the terminal sends ESC before the key's character): the
// BIOS words have no character; letters keep their scan code, the top row 1 to = gives
// 78h to 83h.  0 for control characters the BIOS gives nothing for.
uint16_t alt_word(uint8_t b) {
    switch (b) {
        case '\r':
        case '\n':
            return 0x1C00;
        case '\t':
            return 0xA500;
        case 0x08:
        case 0x7F:
            return 0x0E00;
        case ' ':
            return 0x3920;  // Alt leaves the space bar as it is
        default:
            break;
    }
    if (b < 0x21 || b > 0x7E)
        return 0;
    uint8_t scan = kScanOfPrintable[b - 0x20];
    if (scan >= 0x02 && scan <= 0x0D)
        return key_word(uint8_t(scan + 0x76), 0);
    return key_word(scan, 0);
}

// Bytes of a UTF-8 character from its first byte; 0 for a byte that cannot start one.
int utf8_length(uint8_t lead) {
    if (lead >= 0xF8)
        return 0;
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC2)
        return 2;
    if (lead >= 0x80)
        return 0;
    return 1;
}

// A character typed beyond ASCII: the code page 437 character as the BIOS gives a character
// entered by its code (no scan code), 0 when the code page has none.
uint16_t word_of_code_point(uint32_t cp) {
    for (int code = 0x80; code <= 0xFF; ++code) {
        if (cp437_to_unicode(uint8_t(code)) == cp)
            return key_word(0, uint8_t(code));
    }
    return 0;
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
    if (d.length == 0)
        return -1;
    return d.last_byte_ns + d.escape_delay_ns;
}

bool key_decoder_next(KeyDecoder& d, int64_t now_ns, uint16_t* word) {
    while (d.length > 0) {
        const bool timed_out = now_ns >= d.last_byte_ns + d.escape_delay_ns;
        uint8_t b = d.buffer[0];
        if (b >= 0x80) {
            int n = utf8_length(b);
            uint32_t cp = n == 2 ? b & 0x1Fu : n == 3 ? b & 0x0Fu : b & 0x07u;
            int have = 1;
            while (have < n && have < d.length && (d.buffer[have] & 0xC0) == 0x80) {
                cp = cp << 6 | (d.buffer[have] & 0x3Fu);
                ++have;
            }
            if (n > 0 && have == d.length && have < n && !timed_out)
                return false;  // the rest of the character is on its way
            if (n == 0 || have < n) {
                consume(d, have);  // not UTF-8, or broken off: no key
                continue;
            }
            consume(d, n);
            uint16_t w = word_of_code_point(cp);
            if (w == 0)
                continue;
            *word = w;
            return true;
        }
        if (b != 0x1B) {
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
        if (may_grow && !timed_out)
            return false;
        if (best >= 0) {
            *word = d.sequences[best].word;
            consume(d, d.sequences[best].length);
            return true;
        }
        if (d.length == 1) {
            if (!timed_out)
                return false;
            consume(d, 1);  // Escape alone, and nothing came after it in time
            *word = kWordEscape;
            return true;
        }
        uint8_t next = d.buffer[1];
        if (next == '[' || next == 'O') {
            ControlSequence c = parse_control_sequence(d);
            if (c.length == 0 && !timed_out)
                return false;
            if (c.length == 0 && d.length == 2) {
                consume(d, 2);  // Alt and [ or O, typed on its own
                *word = alt_word(next);
                return true;
            }
            if (c.length <= 0) {
                // Cut off by a control character, or never finished: the part is dropped,
                // the key after it is a key of its own.
                consume(d, c.length < 0 ? -c.length : d.length);
                continue;
            }
            consume(d, c.length);
            uint16_t w = control_sequence_word(c, next == 'O');
            if (w == 0)
                continue;  // a key this machine has no word for
            *word = w;
            return true;
        }
        if (next == 0x1B) {
            // Alt and Escape, or Alt and a key that sends a sequence (ESC ESC [ A): the key
            // without Alt.
            if (d.length == 2 && !timed_out)
                return false;
            if (d.length > 2 && (d.buffer[2] == '[' || d.buffer[2] == 'O')) {
                consume(d, 1);
                continue;
            }
            consume(d, 2);
            *word = 0x0100;
            return true;
        }
        if (next >= 0x80) {
            consume(d, 1);  // Alt and a character beyond ASCII: the character alone
            continue;
        }
        // Alt and a key: ESC with the key's character right behind it.
        consume(d, 2);
        uint16_t w = alt_word(next);
        if (w == 0)
            continue;
        *word = w;
        return true;
    }
    return false;
}
