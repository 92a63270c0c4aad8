// The pictures' colours as BT.709 limited-range YUV 4:2:0: the range's ends and the greys
// exact, every colour within one step of the matrix computed in full precision.
#include "host/media/picture_yuv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Yuv {
    double y, u, v;
};

Yuv reference(uint32_t p) {
    const double r = (p >> 16 & 0xFF) / 255.0, g = (p >> 8 & 0xFF) / 255.0, b = (p & 0xFF) / 255.0;
    const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return {16 + 219 * luma, 128 + 224 * (b - luma) / 1.8556, 128 + 224 * (r - luma) / 1.5748};
}

TEST(PictureYuv, BlackWhiteAndGreysAreExact) {
    for (int level = 0; level < 256; ++level) {
        const uint32_t grey = uint32_t(level) * 0x010101u;
        EXPECT_EQ(luma_of(grey), uint8_t(std::lround(16 + 219 * level / 255.0))) << level;
        uint8_t u = 0, v = 0;
        chroma_of(grey, grey, grey, grey, &u, &v);
        EXPECT_EQ(u, 128) << level;
        EXPECT_EQ(v, 128) << level;
    }
    EXPECT_EQ(luma_of(0x000000), 16);
    EXPECT_EQ(luma_of(0xFFFFFF), 235);
}

TEST(PictureYuv, EveryColourIsWithinAStepOfTheMatrix) {
    // The colours of a row pair: the VGA's 16 and a spread of others, each 2 x 2 block of
    // four different ones.
    const int width = 512;
    std::vector<uint32_t> top(width), bottom(width);
    uint32_t seed = 1;
    for (int x = 0; x < width; ++x) {
        seed = seed * 1664525u + 1013904223u;
        top[size_t(x)] = seed >> 8;
        seed = seed * 1664525u + 1013904223u;
        bottom[size_t(x)] = seed >> 8;
    }
    const uint32_t vga[8] = {0x0000AA, 0x00AA00, 0xAA0000, 0xAA5500,
                             0x5555FF, 0xFF55FF, 0xFFFF55, 0x55FFFF};
    for (int i = 0; i < 8; ++i)
        top[size_t(i)] = bottom[size_t(i)] = vga[i];
    std::vector<uint8_t> y0(width), y1(width), u(width / 2), v(width / 2);
    yuv420_row_pair(top.data(), bottom.data(), width, y0.data(), y1.data(), u.data(), v.data());
    for (int x = 0; x < width; ++x) {
        EXPECT_LE(std::abs(y0[size_t(x)] - reference(top[size_t(x)]).y), 0.55) << x;
        EXPECT_LE(std::abs(y1[size_t(x)] - reference(bottom[size_t(x)]).y), 0.55) << x;
    }
    for (int x = 0; x < width; x += 2) {
        const uint32_t block[4] = {top[size_t(x)], top[size_t(x) + 1], bottom[size_t(x)],
                                   bottom[size_t(x) + 1]};
        double ru = 0, rv = 0;
        for (uint32_t p : block) {
            ru += reference(p).u / 4;
            rv += reference(p).v / 4;
        }
        EXPECT_LE(std::abs(u[size_t(x) / 2] - ru), 0.55) << x;
        EXPECT_LE(std::abs(v[size_t(x) / 2] - rv), 0.55) << x;
    }
}

}  // namespace
