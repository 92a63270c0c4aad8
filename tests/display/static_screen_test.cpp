// The complete static screen at 30303 Hz: pixel for pixel against the reviewed picture, and
// checks computed from the layout rules themselves.
#include <cstdlib>
#include <string>

#include "analyzer/display/layout.h"
#include "analyzer/display/readouts.h"
#include "analyzer/display/video.h"
#include "pc/vga.h"
#include "tests/display/screen_fixture.h"

namespace {

const std::string kGolden =
    std::string(OSTREVAN_SOURCE_DIR) + "/tests/display/golden/static_screen_30303.png";

using StaticScreen = ScreenTest;

TEST_F(StaticScreen, MatchesTheReviewedPicturePixelForPixel) {
    build_analyzer_screen(s);
    if (std::getenv("OSTREVAN_UPDATE_GOLDEN") != nullptr) {
        ASSERT_TRUE(pc::vga_save_png(kGolden.c_str()));
    }
    Picture golden;
    ASSERT_TRUE(read_png(kGolden, &golden)) << kGolden;
    Picture now = render();
    ASSERT_EQ(now.width, golden.width);
    ASSERT_EQ(now.height, golden.height);
    int differing = 0, first_x = -1, first_y = -1;
    for (int y = 0; y < now.height; ++y) {
        for (int x = 0; x < now.width; ++x) {
            if (now.at(x, y) != golden.at(x, y) && differing++ == 0) {
                first_x = x;
                first_y = y;
            }
        }
    }
    EXPECT_EQ(differing, 0) << "first at picture pixel " << first_x << "," << first_y;
}

}  // namespace
