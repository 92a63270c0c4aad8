// The terminal picture: where the image goes, which bytes an update sends, the text screen.
#include "host/terminal/terminal_picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TtyPicture g_picture;

struct TtyPictureTest : ::testing::Test {
    TtyPicture& p = g_picture;
    void SetUp() override { tty_picture_init(p, ColourDepth::truecolour); }
    void TearDown() override { tty_picture_free(p); }
};

TEST_F(TtyPictureTest, TheImageKeepsFourToThreeCentred) {
    struct Case {
        int columns, rows, cell_width, cell_height;
        int left, top, width, height;
    } cases[] = {
        {160, 60, 1, 2, 0, 0, 160, 60},   // exactly 4:3 with cells twice as high as wide
        {200, 60, 1, 2, 20, 0, 160, 60},  // wide: bars of black left and right
        {100, 60, 1, 2, 0, 11, 100, 38},  // narrow: above and below
        {80, 40, 8, 16, 0, 5, 80, 30},    // the cell's pixels count
        {80, 40, 10, 20, 0, 5, 80, 30},  {120, 40, 9, 18, 6, 0, 107, 40},
    };
    for (const Case& c : cases) {
        tty_picture_resize(p, c.columns, c.rows, c.cell_width, c.cell_height);
        int left, top, width, height;
        tty_picture_fit(p, &left, &top, &width, &height);
        EXPECT_EQ(left, c.left) << c.columns << "x" << c.rows;
        EXPECT_EQ(top, c.top) << c.columns << "x" << c.rows;
        EXPECT_EQ(width, c.width) << c.columns << "x" << c.rows;
        EXPECT_EQ(height, c.height) << c.columns << "x" << c.rows;
    }
}

TEST_F(TtyPictureTest, OnlyChangedCellsAreSentAgain) {
    tty_picture_resize(p, 160, 60, 1, 2);
    std::vector<uint32_t> pixels(640 * 480, 0);
    for (int x = 0; x < 640; ++x)
        pixels[100 * 640 + x] = 0x00AA00;  // a green line across
    std::string out;
    tty_picture_image(p, pixels.data(), 640, 480, 640, out);
    EXPECT_EQ(out.rfind("\033[0m\033[2J", 0), 0u);      // the first picture clears and draws all
    EXPECT_NE(out.find("38;2;0;"), std::string::npos);  // some green

    out.clear();
    tty_picture_image(p, pixels.data(), 640, 480, 640, out);
    EXPECT_EQ(out, "");

    // One yellow block in cell (column 10, row 40): one move, colours and one character.
    for (int y = 320; y < 328; ++y) {
        for (int x = 40; x < 44; ++x)
            pixels[size_t(y) * 640 + size_t(x)] = 0xFFFF55;
    }
    out.clear();
    tty_picture_image(p, pixels.data(), 640, 480, 640, out);
    EXPECT_EQ(out.rfind("\033[41;11H", 0), 0u) << out;
    EXPECT_NE(out.find("255;255;85"), std::string::npos) << out;
    EXPECT_LT(out.size(), 40u) << out;
    EXPECT_EQ(p.converted_cells, 1);

    // Back to what it was: the block is remembered, nothing converted.
    for (int y = 320; y < 328; ++y) {
        for (int x = 40; x < 44; ++x)
            pixels[size_t(y) * 640 + size_t(x)] = 0;
    }
    out.clear();
    tty_picture_image(p, pixels.data(), 640, 480, 640, out);
    EXPECT_EQ(p.converted_cells, 0);
    EXPECT_EQ(out.rfind("\033[41;11H", 0), 0u) << out;
}

TEST_F(TtyPictureTest, IndexedColoursComeFromTheirPalettes) {
    EXPECT_EQ(nearest_palette256(0x000000), 16);
    EXPECT_EQ(nearest_palette256(0xFFFFFF), 231);
    EXPECT_EQ(nearest_palette256(0xFFFF55), 227);
    EXPECT_EQ(nearest_palette256(0x808080), 244);  // the grey ramp is nearer than the cube
    EXPECT_EQ(nearest_palette16(0x55FF55), 10);    // light green
    EXPECT_EQ(nearest_palette16(0x00AA00), 2);
    EXPECT_EQ(nearest_palette16(0x002800), 0);
    // The image's colours go by their numbers too.
    tty_picture_free(p);
    tty_picture_init(p, ColourDepth::indexed256);
    tty_picture_resize(p, 160, 60, 1, 2);
    std::vector<uint32_t> pixels(640 * 480, 0xFFFF55);
    std::string image;
    tty_picture_image(p, pixels.data(), 640, 480, 640, image);
    EXPECT_NE(image.find("48;5;227m"), std::string::npos) << image.substr(0, 200);
}

}  // namespace
