/*
 * Brings the emulated VGA into a known state and turns its contents into values that tests can
 * compare. SetUp resets the scripted host and derives the state; a test then calls
 * build_analyzer_screen when it wants the full picture. Checks read either the adapter's plane
 * memory, as bytes or as text matched against the font, or the rendered picture. Rendered and
 * loaded pictures use the same pixel form, so they compare directly.
 */
#include "tests/display/screen_fixture.h"

#include <png.h>

#include <cstring>

#include "analyzer/display/layout.h"
#include "analyzer/display/readouts.h"
#include "analyzer/display/video.h"
#include "pc/vga.h"
#include "tests/support/analyzer_defaults.h"

namespace {
// One object serves all tests in the process through ScreenTest::s; init_state in SetUp sets it
// again before each one.
AnalyzerState g_state;
}

void init_state(AnalyzerState& s, int32_t time_constant) {
    init_analyzer_state(s, time_constant);
}

void build_analyzer_screen(AnalyzerState& s) {
    enter_graphics_screen(s);
    draw_static_screen(s);
    show_rate_readouts(s, 0);
    show_cursor_frequency(s, 1);
    select_write_plane(0x01);
}

std::vector<uint8_t> planes_copy() {
    const auto& a = pc::vga::adapter();
    const uint8_t* first = &a.planes[0][0];
    return std::vector<uint8_t>(first, first + sizeof a.planes);
}

std::vector<uint32_t> changed_bytes(const std::vector<uint8_t>& before,
                                    const std::vector<uint8_t>& after) {
    std::vector<uint32_t> out;
    // Both copies must have the same length, since only the size of before is checked.
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] != after[i])
            out.push_back(uint32_t(i));
    }
    return out;
}

// Columns and rows count from 1: cell (1, 32) starts at pixel row 248, byte 0.
std::string cells_text(int plane_number, int column, int row, int count) {
    std::string out;
    for (int c = column; c < column + count; ++c) {
        uint8_t rows[8];
        for (int i = 0; i < 8; ++i)
            rows[i] = plane(plane_number)[((row - 1) * 8 + i) * 80 + (c - 1)];
        char found = '?';
        for (int ch = 0x20; ch < 0x7F; ++ch) {
            if (std::memcmp(rows, &pc::vga::kFont8x8[ch * 8], 8) == 0) {
                found = char(ch);
                break;
            }
        }
        out += found;
    }
    return out;
}

Picture render(bool blink_on) {
    Picture p;
    // The size is known only after rendering, so the buffer starts at the maximum and is cut down
    // afterwards.
    p.pixels.resize(size_t(pc::kVgaMaxWidth) * pc::kVgaMaxHeight);
    pc::vga_render(p.pixels.data(), &p.width, &p.height, blink_on);
    p.pixels.resize(size_t(p.width) * size_t(p.height));
    return p;
}

uint32_t rgb6(int r, int g, int b) {
    // Repeats the top two bits below the six: 30 becomes 121 and 63 becomes 255.
    auto eight = [](int v) { return uint32_t((v << 2) | (v >> 4)); };
    return (eight(r) << 16) | (eight(g) << 8) | eight(b);
}

bool read_png(const std::string& path, Picture* picture) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // Set after the header is read and before PNG_IMAGE_SIZE, which depends on it: three bytes a
    // pixel.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr))
        return false;
    picture->width = int(image.width);
    picture->height = int(image.height);
    picture->pixels.resize(size_t(image.width) * image.height);
    for (size_t i = 0; i < picture->pixels.size(); ++i) {
        picture->pixels[i] =
            (uint32_t(bytes[i * 3]) << 16) | (uint32_t(bytes[i * 3 + 1]) << 8) | bytes[i * 3 + 2];
    }
    return true;
}

ScreenTest::ScreenTest() : s(g_state) {}

void ScreenTest::SetUp() {
    scripted_reset(host);
    init_state(s, 223);
    pc::con_set_bios_output(true);  // as start-up leaves the console
}
