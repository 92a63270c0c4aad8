// preview_help_page PAGE FONT OUTPUT.ppm: draws an 8000-byte help page image as the 80 x 50
// text screen shows it (8 x 8 cells, the 16 standard text colours, no blinking), with a
// code page 437 font of 256 glyphs of 8 bytes, to look at a page without the analyzer.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

const uint32_t kTextColours[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                   0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                   0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

std::vector<uint8_t> read_all(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: preview_help_page PAGE FONT OUTPUT.ppm\n");
        return 2;
    }
    std::vector<uint8_t> page = read_all(argv[1]);
    std::vector<uint8_t> font = read_all(argv[2]);
    if (page.size() != 8000 || font.size() != 2048) {
        std::fprintf(stderr, "preview_help_page: need an 8000-byte page and a 2048-byte font\n");
        return 1;
    }
    const int width = 640, height = 400;
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (int row = 0; row < 50; ++row) {
        for (int col = 0; col < 80; ++col) {
            uint8_t ch = page[size_t(2 * (row * 80 + col))];
            uint8_t attr = page[size_t(2 * (row * 80 + col) + 1)];
            for (int y = 0; y < 8; ++y) {
                uint8_t bits = font[size_t(ch) * 8 + size_t(y)];
                for (int x = 0; x < 8; ++x) {
                    bool on = (bits & (0x80 >> x)) != 0;
                    uint32_t c = kTextColours[on ? (attr & 0x0F) : ((attr >> 4) & 0x07)];
                    uint8_t* p = &rgb[(size_t(row * 8 + y) * width + size_t(col * 8 + x)) * 3];
                    p[0] = uint8_t(c >> 16);
                    p[1] = uint8_t(c >> 8);
                    p[2] = uint8_t(c);
                }
            }
        }
    }
    std::FILE* out = std::fopen(argv[3], "wb");
    if (out == nullptr)
        return 1;
    std::fprintf(out, "P6\n%d %d\n255\n", width, height);
    std::fwrite(rgb.data(), 1, rgb.size(), out);
    return std::fclose(out) == 0 ? 0 : 1;
}
