// The picture of the emulated VGA as a PNG file through libpng.  Everything the writer
// needs is allocated before libpng's error jump point is set, so a jump back from libpng
// leaves no object half-built.
#include "host/common/picture_png.h"

#include <png.h>

#include <cstdio>
#include <vector>

#include "pc/vga.h"

bool save_picture_png(const char* path) {
    std::vector<uint32_t> pixels(size_t(pc::kVgaMaxWidth) * pc::kVgaMaxHeight);
    std::vector<png_byte> row(size_t(pc::kVgaMaxWidth) * 3);
    int w = 0, h = 0;
    pc::vga_render(pixels.data(), &w, &h, true);
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t p = pixels[size_t(y) * size_t(w) + size_t(x)];
            row[size_t(x) * 3 + 0] = png_byte(p >> 16);
            row[size_t(x) * 3 + 1] = png_byte(p >> 8);
            row[size_t(x) * 3 + 2] = png_byte(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}
