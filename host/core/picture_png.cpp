#include "host/core/picture_png.h"

#include <fcntl.h>
#include <png.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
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

void save_screenshot(const char* program_name) {
    time_t t = time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string base = std::string(program_name) + "-" + stamp;
    std::string path = base + ".png";
    int fd = -1;
    // Made new or not at all: a name taken by a file, a link (even a dangling one) or
    // anything else moves on to the next number.
    for (int n = 2; n < 10000; ++n) {
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST)
            break;
        path = base + "-" + std::to_string(n) + ".png";
    }
    FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (f == nullptr) {
        if (fd >= 0)
            close(fd);
        std::fprintf(stderr, "%s: cannot save the picture %s\n", program_name, path.c_str());
        return;
    }
    if (!write_picture_png(f)) {
        unlink(path.c_str());
        std::fprintf(stderr, "%s: cannot save the picture %s\n", program_name, path.c_str());
    }
}
