#include "host/common/picture_png.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "pc/vga.h"

namespace {

// libpng reports failures by a long jump back to the setjmp below, so nothing here owns
// anything: the caller holds the pixels, the row and the file.
bool write_png(FILE* f, const uint32_t* pixels, int width, int height, png_byte* row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const uint32_t* line = pixels + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            row[size_t(x) * 3 + 0] = png_byte(line[x] >> 16);
            row[size_t(x) * 3 + 1] = png_byte(line[x] >> 8);
            row[size_t(x) * 3 + 2] = png_byte(line[x]);
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool save_picture_png(const char* path) {
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr)
        return false;
    return write_picture_png(f);
}

bool write_picture_png(FILE* f) {
    std::vector<uint32_t> pixels(size_t(pc::kVgaMaxWidth) * pc::kVgaMaxHeight);
    std::vector<png_byte> row(size_t(pc::kVgaMaxWidth) * 3);
    int width = 0, height = 0;
    pc::vga_render(pixels.data(), &width, &height, true);
    bool written = write_png(f, pixels.data(), width, height, row.data());
    return std::fclose(f) == 0 && written;
}
