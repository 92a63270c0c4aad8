#include "host/core/text_screen.h"

#include <cstdio>
#include <string>

#include "host/core/cp437.h"
#include "pc/pc.h"

namespace {

constexpr uint8_t kMonochromeMode = 7;

uint8_t video_mode() {
    return pc::mem_read8(pc::kBdaVideoMode);
}

}  // namespace

bool text_mode_shown() {
    const uint8_t mode = video_mode();
    return mode <= 3 || mode == kMonochromeMode;
}

bool read_text_screen(uint16_t cells[kMostTextColumns * kMostTextRows], int* columns, int* rows) {
    if (!text_mode_shown())
        return false;
    const int c = pc::mem_read16(pc::kBdaColumns);
    const int r = pc::mem_read8(pc::kBdaRowsMinusOne) + 1;
    if (c <= 0 || c > kMostTextColumns || r > kMostTextRows)
        return false;
    const uint32_t base =
        video_mode() == kMonochromeMode ? pc::kTextMemoryMono : pc::kTextMemoryColour;
    for (int i = 0; i < c * r; ++i)
        cells[i] = pc::mem_read16(base + uint32_t(i) * 2);
    *columns = c;
    *rows = r;
    return true;
}

void print_text_screen() {
    static uint16_t cells[kMostTextColumns * kMostTextRows];
    int columns = 0, rows = 0;
    if (!read_text_screen(cells, &columns, &rows))
        return;
    std::string out;
    for (int row = 0; row < rows; ++row) {
        std::string line;
        size_t kept = 0;
        for (int col = 0; col < columns; ++col) {
            const uint8_t ch = uint8_t(cells[row * columns + col]);
            char bytes[4];
            int n = utf8_encode(cp437_to_unicode(ch), bytes);
            line.append(bytes, size_t(n));
            if (ch != ' ' && ch != 0)
                kept = line.size();
        }
        line.resize(kept);
        if (!line.empty())
            out += line + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}
