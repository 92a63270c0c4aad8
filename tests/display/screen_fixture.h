// A machine with the analyzer's graphics screen set up as the main loop does it, and ways
// to look at planes, attributes and the rendered picture.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analyzer/analyzer_state.h"
#include "host/scripted/scripted_host.h"
#include "pc/internal/vga_adapter.h"

// The configuration values that start-up derives, for a time constant.
void init_state(AnalyzerState& s, int32_t time_constant);
// The screen as the main loop starts it: static screen, rate readouts, bin 1's cursor
// readout, plane 0 selected.
void build_analyzer_screen(AnalyzerState& s);

// Plane memory as the adapter holds it.
inline const uint8_t* plane(int p) {
    return pc::vga::adapter().planes[p];
}
inline bool plane_bit(int p, int x, int y) {
    return (plane(p)[y * 80 + (x >> 3)] >> (7 - (x & 7))) & 1;
}
inline uint8_t attribute_at(int x, int y) {
    return pc::vga::pixel_attribute(x, y);
}
// A copy of the four planes, to compare before and after.
std::vector<uint8_t> planes_copy();
// Offsets (plane x 65536 + byte) whose value differs between two copies.
std::vector<uint32_t> changed_bytes(const std::vector<uint8_t>& before,
                                    const std::vector<uint8_t>& after);

// The text of `count` 8 x 8 cells from (column, row) as one plane shows them ('?' for a cell
// that is no glyph of the font).
std::string cells_text(int plane_number, int column, int row, int count);

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};
Picture render(bool blink_on = true);
// 0x00RRGGBB of a six-bit DAC colour as the renderer shows it.
uint32_t rgb6(int r, int g, int b);
bool read_png(const std::string& path, Picture* picture);

struct ScreenTest : ::testing::Test {
    ScriptedHost host;
    AnalyzerState& s;
    ScreenTest();
    void SetUp() override;
};
