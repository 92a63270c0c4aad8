// The screen as a PNG file: the file holds the rendered picture pixel for pixel, in
// graphics and text modes, over an older file; a folder that is not there is a failure.
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "host/core/picture_png.h"
#include "tests/display/screen_fixture.h"

namespace {

using PicturePng = ScreenTest;

void bios(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    pc::Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    pc::int86(0x10, r);
}

TEST_F(PicturePng, HoldsTheRenderedPictureInGraphicsAndTextModes) {
    struct Case {
        const char* what;
        void (*draw)();
        bool blinks;
    } cases[] = {
        {"mode 12h, a pixel in the far corner, a border",
         [] {
             bios(0x0012);
             bios(0x0C0E, 0, 639, 479);
             bios(0x1001, 0x0300);
         },
         false},
        {"mode 3, a blinking character",
         [] {
             bios(0x0003);
             pc::mem_write16(0xB8000, 0x8E41);
         },
         true},
    };
    for (const Case& c : cases) {
        c.draw();
        char path[] = "/tmp/ostrevan-png-XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        std::ofstream(path) << std::string(1 << 20, 'x');  // a longer file is replaced
        ASSERT_TRUE(save_picture_png(path)) << c.what;
        Picture saved;
        bool read = read_png(path, &saved);
        std::remove(path);
        ASSERT_TRUE(read) << c.what;
        Picture now = render(true);
        EXPECT_EQ(saved.width, now.width) << c.what;
        EXPECT_EQ(saved.height, now.height) << c.what;
        EXPECT_EQ(saved.pixels, now.pixels) << c.what;
        if (c.blinks) {
            EXPECT_NE(now.pixels, render(false).pixels) << c.what << ": the shown half is saved";
        }
    }
}

TEST_F(PicturePng, AFolderThatIsNotThereIsAFailure) {
    EXPECT_FALSE(save_picture_png("/nonexistent-folder/x.png"));
}

}  // namespace
