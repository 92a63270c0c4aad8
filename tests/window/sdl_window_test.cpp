// The window's picture drawn by changed lines into a surface equals the whole picture
// rendered and scaled, frame after frame: plane writes, palette changes, text and graphics
// modes, at whole scales, centred in surfaces of several sizes.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "host/scripted/scripted_host.h"
#include "host/window/sdl_window.h"
#include "pc/vga.h"

namespace {

void bios(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    pc::Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    pc::int86(0x10, r);
}

// Where the surface differs from the whole picture at 1x scaled into its rectangle, black
// around it: the first pixel that does, or "" when none.
std::string first_difference(SDL_Surface* surface) {
    std::vector<uint32_t> picture(size_t(pc::kVgaMaxWidth) * pc::kVgaMaxHeight);
    int width = 0, height = 0;
    pc::vga_render(picture.data(), &width, &height, true);
    const SDL_Rect r = window_picture_rect(surface->w, surface->h, width, height);
    const int scale = r.w / width;
    for (int y = 0; y < surface->h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(
            static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch);
        for (int x = 0; x < surface->w; ++x) {
            const bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
            const uint32_t want =
                inside
                    ? picture[size_t((y - r.y) / scale) * size_t(width) + size_t((x - r.x) / scale)]
                    : 0;
            if ((row[x] & 0xFFFFFF) != want)
                return std::to_string(x) + "," + std::to_string(y);
        }
    }
    return "";
}

TEST(SdlWindow, ChangedLinesGiveTheSamePictureAsTheWholeRender) {
    ScriptedHost host;
    scripted_reset(host);
    auto w = std::make_unique<SdlWindow>();
    std::mt19937 random(7);
    for (const auto& size :
         {std::pair{kFrameWidth, kFrameHeight}, std::pair{2 * kFrameWidth, 2 * kFrameHeight},
          std::pair{3 * kFrameWidth + 31, 2 * kFrameHeight + 90}}) {
        SDL_Surface* surface =
            SDL_CreateRGBSurfaceWithFormat(0, size.first, size.second, 32, SDL_PIXELFORMAT_RGB888);
        ASSERT_NE(surface, nullptr);
        bios(0x0012);
        window_mark_dirty(*w);
        EXPECT_EQ(window_draw_changes(*w, surface, true), -1) << "a new surface: everything";
        EXPECT_EQ(first_difference(surface), "");
        EXPECT_EQ(window_draw_changes(*w, surface, true), 0) << "nothing written, nothing drawn";
        for (int frame = 0; frame < 24; ++frame) {
            // A frame of bars and trace: plane 0 bytes in a few rows.
            pc::outportb(0x3C4, 0x02);
            pc::outportb(0x3C5, 0x01);
            for (int i = 0; i < 200; ++i)
                pc::mem_write8(0xA0000 + 80 * (256 + random() % 224) + random() % 64,
                               uint8_t(random()));
            if (frame % 8 == 3)  // a palette step
                bios(0x1010, 0x0002, uint16_t(random() & 0x3F00), uint16_t(random() & 0x3F00));
            if (frame == 12) {  // the help page and back: text, then graphics again
                bios(0x0003);
                for (int i = 0; i < 300; ++i)
                    pc::mem_write8(0xB8000 + random() % 4000, uint8_t(random()));
                EXPECT_EQ(window_draw_changes(*w, surface, true), -1);
                ASSERT_EQ(first_difference(surface), "") << "text mode";
                pc::mem_write8(0xB8000 + 2 * (80 * 10 + 3), 'Z');
                EXPECT_GT(window_draw_changes(*w, surface, true), 0);
                ASSERT_EQ(first_difference(surface), "") << "a text row";
                bios(0x0012);
            }
            window_draw_changes(*w, surface, true);
            ASSERT_EQ(first_difference(surface), "")
                << "frame " << frame << " at " << size.first << "x" << size.second;
        }
        SDL_FreeSurface(surface);
    }
}

}  // namespace
