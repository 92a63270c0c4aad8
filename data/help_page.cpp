#include "data/help_page.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// What code page 437 shows for each byte; 0 shows blank and 0x20 to 0x7E are ASCII.
const uint16_t kCp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0};

// Frame characters (box drawing and blocks) take the frame style of the page.
bool is_frame_character(uint32_t cp) {
    return cp >= 0x2500 && cp <= 0x259F;
}

// Decodes one UTF-8 character at text[i]; false on a malformed sequence.
bool next_code_point(const std::string& text, size_t& i, uint32_t& cp) {
    auto byte = [&](size_t k) { return uint8_t(text[k]); };
    uint8_t b = byte(i);
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + size_t(extra) >= text.size())
        return false;
    cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k <= extra; ++k) {
        uint8_t c = byte(i + size_t(k));
        if ((c >> 6) != 2)
            return false;
        cp = (cp << 6) | (c & 0x3F);
    }
    i += size_t(extra) + 1;
    return true;
}

struct Cell {
    uint8_t ch;
    uint8_t attr;
};

bool fail(std::string* error, int line, const std::string& why) {
    if (error != nullptr)
        *error = "line " + std::to_string(line) + ": " + why;
    return false;
}

}  // namespace

int cp437_of(uint32_t code_point) {
    if (code_point == 0)
        return -1;
    for (int b = 1; b < 256; ++b) {
        if (kCp437[b] == code_point)
            return b;
    }
    return -1;
}

uint32_t unicode_of_cp437(uint8_t byte) {
    return kCp437[byte];
}

bool build_help_page(const std::string& source, HelpPage& page, std::string* error) {
    page = HelpPage{};
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < source.size()) {
        size_t end = source.find('\n', start);
        if (end == std::string::npos)
            end = source.size();
        std::string line = source.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }

    int row = 0;
    bool in_page = false;
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        int number = int(n) + 1;
        if (!in_page) {
            if (line.empty() || line.rfind("%%", 0) == 0)
                continue;
            if (line == "@page") {
                in_page = true;
                continue;
            }
            char letter = 0;
            unsigned attr = 0;
            char rest = 0;
            if (std::sscanf(line.c_str(), "@style %c %x %c", &letter, &attr, &rest) == 2 &&
                attr <= 0xFF && letter > ' ' && uint8_t(letter) < 128 && letter != '>' &&
                letter != '}' && letter != '{') {
                page.style[int(letter)] = int(attr);
                continue;
            }
            return fail(error, number, "expected %% comment, @style LETTER HEX or @page");
        }
        if (line.rfind("%%", 0) == 0)
            continue;
        if (row == kHelpRows)
            return fail(error, number, "more than 50 page lines");
        if (page.style_of('n') < 0)
            return fail(error, number, "the page needs the normal style n");
        const int normal = page.style_of('n');
        const int frame = page.style_of('f') >= 0 ? page.style_of('f') : normal;

        std::vector<Cell> cells;
        int current = normal;
        int pad_at = -1;  // where {>} repeats the cell before it to push the rest right
        size_t i = 0;
        while (i < line.size()) {
            if (line[i] == '{') {
                if (i + 1 < line.size() && line[i + 1] == '{') {
                    cells.push_back({'{', uint8_t(current)});
                    i += 2;
                    continue;
                }
                size_t close = line.find('}', i);
                if (close == std::string::npos || close > i + 2)
                    return fail(error, number, "markup is {x}, {}, {>} or {{");
                if (close == i + 1) {
                    current = normal;
                } else if (line[i + 1] == '>') {
                    if (pad_at >= 0)
                        return fail(error, number, "more than one {>}");
                    pad_at = int(cells.size());
                } else {
                    int letter = uint8_t(line[i + 1]);
                    if (letter >= 128 || page.style[letter] < 0)
                        return fail(error, number,
                                    std::string("undeclared style ") + char(line[i + 1]));
                    current = page.style[letter];
                }
                i = close + 1;
                continue;
            }
            uint32_t cp = 0;
            if (!next_code_point(line, i, cp))
                return fail(error, number, "malformed UTF-8");
            int byte = cp437_of(cp);
            if (byte < 0) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "U+%04X", unsigned(cp));
                return fail(error, number, std::string("no code page 437 character for ") + hex);
            }
            cells.push_back({uint8_t(byte), uint8_t(is_frame_character(cp) ? frame : current)});
        }
        if (cells.size() > size_t(kHelpColumns))
            return fail(
                error, number,
                std::to_string(cells.size()) + " cells, more than " + std::to_string(kHelpColumns));
        if (pad_at >= 0) {
            Cell fill = pad_at > 0 ? cells[size_t(pad_at) - 1] : Cell{' ', uint8_t(current)};
            cells.insert(cells.begin() + pad_at, size_t(kHelpColumns) - cells.size(), fill);
        }
        while (cells.size() < size_t(kHelpColumns))
            cells.push_back({' ', uint8_t(normal)});
        for (int c = 0; c < kHelpColumns; ++c) {
            page.cells[2 * (row * kHelpColumns + c)] = cells[size_t(c)].ch;
            page.cells[2 * (row * kHelpColumns + c) + 1] = cells[size_t(c)].attr;
        }
        ++row;
    }
    if (!in_page)
        return fail(error, int(lines.size()), "no @page line");
    if (row != kHelpRows)
        return fail(error, int(lines.size()),
                    std::to_string(row) + " page lines, the page has exactly 50");
    return true;
}
