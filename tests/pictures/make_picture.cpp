// The pictures of docs/images/, made from the real programs (scripts/pictures.sh runs this):
//
//   make_picture analyzer OUT.png HELP.dat HELP_OUT.png
//       the analyzer on the scripted host (virtual clock) with a fixed test signal on its
//       line input, a 1 kHz tone with a weaker third harmonic over a little noise: its screen
//       with 128 bars and the cursor on the tone, then its help page (HELP.dat is the help
//       page it reads).  The same pictures on every run.
//   make_picture cells CAPTURE COLUMNS ROWS OUT.png
//       a terminal's cells as tmux gives them (capture-pane -p -e: UTF-8 text with SGR
//       colours) drawn with the 8 x 16 code page 437 font of the emulated VGA, the block and
//       sextant symbols as filled parts of their cell.
//   make_picture tone OUT.wav
//       two seconds of that 1 kHz tone as a 16-bit 48 kHz WAV file, for the live pictures.
//   make_picture same A.png B.png     status 0 when both hold the same pixels
//   make_picture size A.png B.png     status 0 when both have the same width and height
//
// Pictures are written as palette PNGs where they have at most 256 colours (4 bits a pixel
// for at most 16, as the analyzer's screen has), else as RGB.
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analyzer/control/startup.h"
#include "common/config_record.h"
#include "host/core/cp437.h"
#include "host/scripted/scripted_host.h"
#include "pc/internal/vga_adapter.h"
#include "pc/sound_card.h"
#include "pc/vga.h"

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB
};

// libpng reports failures by a long jump back to the setjmp, so nothing here owns anything.
bool write_png_file(FILE* f, const Image& image, const std::vector<uint32_t>& colours,
                    const std::vector<png_byte>& rows, int depth, bool palette) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), depth,
                 palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> entries;
    for (uint32_t c : colours)
        entries.push_back({png_byte(c >> 16), png_byte(c >> 8), png_byte(c)});
    if (palette)
        png_set_PLTE(png, info, entries.data(), int(entries.size()));
    png_write_info(png, info);
    const size_t stride = rows.size() / size_t(image.height);
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, rows.data() + size_t(y) * stride);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool write_png(const std::string& path, const Image& image) {
    // The colours in the order of their first pixel, so that the file is the same for the
    // same picture.
    std::map<uint32_t, int> index;
    std::vector<uint32_t> colours;
    for (uint32_t p : image.pixels) {
        if (index.emplace(p, int(colours.size())).second)
            colours.push_back(p);
    }
    const bool palette = colours.size() <= 256;
    const int depth = colours.size() <= 16 ? 4 : 8;
    const size_t stride =
        palette ? (size_t(image.width) * size_t(depth) + 7) / 8 : size_t(image.width) * 3;
    std::vector<png_byte> rows(stride * size_t(image.height));
    for (int y = 0; y < image.height; ++y) {
        png_byte* row = rows.data() + size_t(y) * stride;
        for (int x = 0; x < image.width; ++x) {
            uint32_t p = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
            if (!palette) {
                row[size_t(x) * 3] = png_byte(p >> 16);
                row[size_t(x) * 3 + 1] = png_byte(p >> 8);
                row[size_t(x) * 3 + 2] = png_byte(p);
            } else if (depth == 4) {
                row[size_t(x) / 2] |= png_byte(index[p] << ((x & 1) != 0 ? 0 : 4));
            } else {
                row[size_t(x)] = png_byte(index[p]);
            }
        }
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool written = write_png_file(f, image, colours, rows, palette ? depth : 8, palette);
    return std::fclose(f) == 0 && written;
}

bool read_png(const std::string& path, Image* image) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return false;
    png.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr))
        return false;
    image->width = int(png.width);
    image->height = int(png.height);
    image->pixels.resize(size_t(png.width) * png.height);
    for (size_t i = 0; i < image->pixels.size(); ++i) {
        image->pixels[i] =
            (uint32_t(bytes[i * 3]) << 16) | (uint32_t(bytes[i * 3 + 1]) << 8) | bytes[i * 3 + 2];
    }
    return true;
}

// What the emulated screen shows now.
Image screen() {
    Image image;
    image.pixels.resize(size_t(pc::kVgaMaxWidth) * pc::kVgaMaxHeight);
    pc::vga_render(image.pixels.data(), &image.width, &image.height, true);
    image.pixels.resize(size_t(image.width) * size_t(image.height));
    return image;
}

// The test signal at a rate: a 1 kHz tone, its third harmonic 10 dB weaker, and a little
// noise from a fixed sequence.
std::vector<double> test_signal(int rate, size_t count) {
    std::vector<double> v(count);
    uint32_t noise = 12345;
    for (size_t i = 0; i < count; ++i) {
        double t = double(i) / rate;
        noise = noise * 1103515245u + 12345u;
        v[i] = 0.62 * std::sin(2 * M_PI * 1000 * t) + 0.2 * std::sin(2 * M_PI * 3000 * t) +
               0.04 * (double((noise >> 8) & 0xFFFF) / 32768.0 - 1.0);
    }
    return v;
}

int analyzer(const std::string& out, const std::string& help_page, const std::string& help_out) {
    constexpr int kRate = 45454;  // time constant 234
    constexpr int kToneBin = 23;  // 1021 Hz: the cursor's bin nearest the tone
    const std::string folder = std::filesystem::temp_directory_path().string() +
                               "/ostrevan-picture-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(help_page, folder + "/hlp_eng.dat",
                               std::filesystem::copy_options::overwrite_existing);
    const std::string back = std::filesystem::current_path().string();
    std::filesystem::current_path(folder);
    ConfigRecord r{kConfigTag, 0, 1, 0x220, 234, 0, 5};
    r.checksum = config_checksum(r);
    uint8_t bytes[kConfigFileBytes];
    encode_config_file(r, bytes);
    std::ofstream("CONFIG.OSC", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes), kConfigFileBytes);

    std::vector<uint8_t> samples;
    for (double v : test_signal(kRate, size_t(kRate) * 10))
        samples.push_back(uint8_t(128 + std::lround(100 * v)));

    // F3 (128 bars), the line input's level up to 15 (keypad +), the cursor moved onto the
    // tone, a second of the signal, then the picture and the help page.
    std::vector<uint16_t> keys{0x3D00, 0x4E2B, 0x4E2B, 0x4E2B, 0x4E2B, 0x4E2B};
    for (int bin = 1; bin < kToneBin; ++bin)
        keys.push_back(0x2D78);  // x
    Image picture;
    bool started = false, taken = false;
    int64_t start = 0;
    size_t next_key = 0;
    ScriptedHost host;
    host.on_keyboard_test = [&] {
        if (!started) {
            started = true;
            pc::sb_set_test_samples(pc::kCardLine, samples.data(), samples.size(), true);
            start = pc::now_ns();
            return;
        }
        if (next_key < keys.size()) {
            if (pc::push_key(keys[next_key]))
                ++next_key;
        } else if (!taken && pc::now_ns() - start >= 1000000000) {
            taken = true;
            picture = screen();
            pc::push_key(0x2368);  // h
        }
    };
    // With the help page shown the analyzer waits for a key that never comes: the run ends
    // there, and the screen still shows the page.
    scripted_run(host, vantori_main);
    Image help = screen();
    std::filesystem::current_path(back);
    std::filesystem::remove_all(folder);
    if (!taken) {
        std::fprintf(stderr, "make_picture: the analyzer ended before its picture (%d): %s\n",
                     host.status, host.stdout_bytes.c_str());
        return 1;
    }
    if (!write_png(out, picture) || !write_png(help_out, help)) {
        std::fprintf(stderr, "make_picture: cannot write %s or %s\n", out.c_str(),
                     help_out.c_str());
        return 1;
    }
    return 0;
}

// The colours of a terminal: the 16 of the VGA text palette, the 6 x 6 x 6 cube and the
// grey ramp of 256-colour terminals.
uint32_t indexed_colour(int n) {
    static const uint32_t kBase[16] = {0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA,
                                       0x00AAAA, 0xAAAAAA, 0x555555, 0xFF5555, 0x55FF55, 0xFFFF55,
                                       0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};
    if (n < 16)
        return kBase[n];
    if (n < 232) {
        auto level = [](int v) { return uint32_t(v == 0 ? 0 : 55 + 40 * v); };
        n -= 16;
        return level(n / 36) << 16 | level(n / 6 % 6) << 8 | level(n % 6);
    }
    uint32_t grey = uint32_t(8 + 10 * (n - 232));
    return grey << 16 | grey << 8 | grey;
}

// Which parts of a cell (columns x rows, as bits from the top left, row by row) a block or
// sextant symbol fills; 0 for any other character.
int block_parts(uint32_t c, int* columns, int* rows) {
    *columns = 2;
    *rows = 2;
    // Half blocks, the full block and the quadrants.
    static const uint32_t kBlocks[][2] = {
        {0x2580, 0b0011}, {0x2584, 0b1100}, {0x2588, 0b1111}, {0x258C, 0b0101}, {0x2590, 0b1010},
        {0x2596, 0b0100}, {0x2597, 0b1000}, {0x2598, 0b0001}, {0x2599, 0b1101}, {0x259A, 0b1001},
        {0x259B, 0b0111}, {0x259C, 0b1011}, {0x259D, 0b0010}, {0x259E, 0b0110}, {0x259F, 0b1110}};
    for (const auto& block : kBlocks) {
        if (block[0] == c)
            return int(block[1]);
    }
    if (c >= 0x1FB00 && c <= 0x1FB3B) {
        // The sextants in the order of their patterns, leaving out the empty and full cell
        // and the two half blocks (patterns 21 and 42), which are characters of their own.
        int pattern = int(c - 0x1FB00) + 1;
        if (pattern >= 21)
            ++pattern;
        if (pattern >= 42)
            ++pattern;
        *rows = 3;
        return pattern;
    }
    return 0;
}

int cells(const std::string& capture, int columns, int rows, const std::string& out) {
    constexpr int kCellWidth = 8, kCellHeight = 16;
    constexpr uint32_t kDefaultFg = 0xAAAAAA, kDefaultBg = 0x000000;
    std::map<uint32_t, int> glyph_of;
    for (int code = 255; code >= 1; --code)
        glyph_of[cp437_to_unicode(uint8_t(code))] = code;
    std::ifstream in(capture, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string s = text.str();

    Image image;
    image.width = columns * kCellWidth;
    image.height = rows * kCellHeight;
    image.pixels.assign(size_t(image.width) * size_t(image.height), kDefaultBg);
    uint32_t fg = kDefaultFg, bg = kDefaultBg;
    int fg_index = -1;
    bool bold = false, reverse = false;
    int row = 0, column = 0;
    auto draw = [&](uint32_t c) {
        if (row >= rows || column >= columns)
            return;
        uint32_t ink = fg_index >= 0 && fg_index < 8 && bold ? indexed_colour(fg_index + 8) : fg;
        uint32_t paper = bg;
        if (reverse)
            std::swap(ink, paper);
        int part_columns = 0, part_rows = 0;
        int parts = block_parts(c, &part_columns, &part_rows);
        auto it = glyph_of.find(c);
        const uint8_t* glyph = pc::vga::kFont8x16 + size_t(parts != 0 || c == ' ' ? 0
                                                           : it != glyph_of.end() ? it->second
                                                                                  : '?') *
                                                        kCellHeight;
        for (int y = 0; y < kCellHeight; ++y) {
            for (int x = 0; x < kCellWidth; ++x) {
                bool on = parts != 0 ? ((parts >> ((y * part_rows / kCellHeight) * part_columns +
                                                   x * part_columns / kCellWidth)) &
                                        1) != 0
                                     : ((glyph[y] >> (7 - x)) & 1) != 0;
                image.pixels[size_t(row * kCellHeight + y) * size_t(image.width) +
                             size_t(column * kCellWidth + x)] = on ? ink : paper;
            }
        }
        ++column;
    };
    for (size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b == '\n') {
            ++row;
            column = 0;
            ++i;
        } else if (b == 0x1B && i + 1 < s.size() && s[i + 1] == '[') {
            size_t end = s.find_first_of("ABCDEFGHJKSTfmhlnsu", i + 2);
            if (end == std::string::npos)
                break;
            if (s[end] == 'm') {
                std::vector<int> p;
                std::stringstream list(s.substr(i + 2, end - i - 2));
                for (std::string n; std::getline(list, n, ';');)
                    p.push_back(n.empty() ? 0 : std::atoi(n.c_str()));
                if (p.empty())
                    p.push_back(0);
                for (size_t k = 0; k < p.size(); ++k) {
                    int v = p[k];
                    if (v == 0) {
                        fg = kDefaultFg;
                        bg = kDefaultBg;
                        fg_index = -1;
                        bold = reverse = false;
                    } else if (v == 1) {
                        bold = true;
                    } else if (v == 22) {
                        bold = false;
                    } else if (v == 7) {
                        reverse = true;
                    } else if (v == 27) {
                        reverse = false;
                    } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) {
                        fg_index = v >= 90 ? v - 90 + 8 : v - 30;
                        fg = indexed_colour(fg_index);
                    } else if (v == 39) {
                        fg = kDefaultFg;
                        fg_index = -1;
                    } else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) {
                        bg = indexed_colour(v >= 100 ? v - 100 + 8 : v - 40);
                    } else if (v == 49) {
                        bg = kDefaultBg;
                    } else if ((v == 38 || v == 48) && k + 1 < p.size()) {
                        uint32_t colour = 0;
                        if (p[k + 1] == 5 && k + 2 < p.size()) {
                            colour = indexed_colour(p[k + 2] & 0xFF);
                            k += 2;
                        } else if (p[k + 1] == 2 && k + 4 < p.size()) {
                            colour = uint32_t(p[k + 2] & 0xFF) << 16 |
                                     uint32_t(p[k + 3] & 0xFF) << 8 | uint32_t(p[k + 4] & 0xFF);
                            k += 4;
                        }
                        if (v == 38) {
                            fg = colour;
                            fg_index = -1;
                        } else {
                            bg = colour;
                        }
                    }
                }
            }
            i = end + 1;
        } else if (b == 0x1B) {
            i += 2;  // a character set or other two-byte sequence
        } else {
            int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            uint32_t c = length == 1 ? b : b & (0x3F >> (length - 1));
            for (int k = 1; k < length && i + size_t(k) < s.size(); ++k)
                c = c << 6 | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
            i += size_t(length);
            draw(c);
        }
    }
    if (!write_png(out, image)) {
        std::fprintf(stderr, "make_picture: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

int tone(const std::string& out) {
    constexpr int kRate = 48000;
    std::vector<int16_t> samples;
    for (double v : test_signal(kRate, size_t(kRate) * 2))
        samples.push_back(int16_t(std::lround(20000 * v)));
    auto word = [](std::ofstream& f, uint32_t v, int n) {
        for (int k = 0; k < n; ++k)
            f.put(char((v >> (8 * k)) & 0xFF));
    };
    std::ofstream f(out, std::ios::binary);
    const uint32_t data = uint32_t(samples.size() * 2);
    f.write("RIFF", 4);
    word(f, 36 + data, 4);
    f.write("WAVEfmt ", 8);
    word(f, 16, 4);
    word(f, 1, 2);  // PCM
    word(f, 1, 2);  // mono
    word(f, kRate, 4);
    word(f, kRate * 2, 4);
    word(f, 2, 2);
    word(f, 16, 2);
    f.write("data", 4);
    word(f, data, 4);
    for (int16_t v : samples)
        word(f, uint32_t(uint16_t(v)), 2);
    return f.good() ? 0 : 1;
}

int compare(const std::string& how, const std::string& a, const std::string& b) {
    Image x, y;
    if (!read_png(a, &x) || !read_png(b, &y)) {
        std::fprintf(stderr, "make_picture: cannot read %s or %s\n", a.c_str(), b.c_str());
        return 2;
    }
    if (x.width != y.width || x.height != y.height) {
        std::fprintf(stderr, "%s is %d x %d, %s is %d x %d\n", a.c_str(), x.width, x.height,
                     b.c_str(), y.width, y.height);
        return 1;
    }
    if (how == "size")
        return 0;
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < x.pixels.size(); ++i) {
        if (x.pixels[i] != y.pixels[i] && differing++ == 0)
            first = i;
    }
    if (differing != 0) {
        std::fprintf(stderr, "%s and %s differ in %zu pixels, the first at %zu,%zu\n", a.c_str(),
                     b.c_str(), differing, first % size_t(x.width), first / size_t(x.width));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "analyzer" && argc == 5)
        return analyzer(argv[2], argv[3], argv[4]);
    if (what == "cells" && argc == 6)
        return cells(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
    if (what == "tone" && argc == 3)
        return tone(argv[2]);
    if ((what == "same" || what == "size") && argc == 4)
        return compare(what, argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: make_picture analyzer OUT.png HELP.dat HELP_OUT.png\n"
                 "       make_picture cells CAPTURE COLUMNS ROWS OUT.png\n"
                 "       make_picture tone OUT.wav\n"
                 "       make_picture same|size A.png B.png\n");
    return 2;
}
