#include "host/core/printable.h"

std::string printable_text(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            out += '?';
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += '?';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

namespace {

// The ranges where a terminal gives a character two columns (Hangul's leading jamo, the CJK
// blocks, Hangul syllables, compatibility ideographs, full-width forms, the supplementary
// ideographic planes) or none (the combining diacritical marks in their blocks).
constexpr char32_t kWide[][2] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
    {0xFE30, 0xFE4F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x20000, 0x3FFFD},
};
constexpr char32_t kZeroWidth[][2] = {
    {0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
};

template <size_t N>
bool in_ranges(char32_t c, const char32_t (&ranges)[N][2]) {
    for (const auto& range : ranges) {
        if (c >= range[0] && c <= range[1])
            return true;
    }
    return false;
}

}  // namespace

size_t text_columns(const std::string& text) {
    size_t columns = 0;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0xC2   ? 1
                              : lead < 0xE0 ? 2
                              : lead < 0xF0 ? 3
                              : lead < 0xF5 ? 4
                                            : 1;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        size_t n = 1;
        while (n < length && i + n < text.size() &&
               (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + n]) & 0x3F);
            ++n;
        }
        if (n < length) {
            // A character cut short: what there is of it is shown as one replacement.
            columns += 1;
            i += n;
            continue;
        }
        columns += in_ranges(c, kZeroWidth) ? 0 : in_ranges(c, kWide) ? 2 : 1;
        i += n;
    }
    return columns;
}
