#include "host/media/picture_yuv.h"

namespace {

// BT.709 with the limited range's scale (219/255 for Y, 224/255 for U and V), in 1/65536.
// The Y weights add up to 219/255 of 65536, the U and V weights to exactly 0 (a grey has
// no colour).
constexpr int32_t kYr = 11966, kYg = 40254, kYb = 4064;
constexpr int32_t kUr = -6596, kUg = -22188, kUb = 28784;
constexpr int32_t kVr = 28784, kVg = -26145, kVb = -2639;
constexpr int32_t kYOffset = (16 << 16) + (1 << 15);
// U and V come from the sum over 4 pixels: 4 x 65536 is 2^18.
constexpr int32_t kCOffset = (128 << 18) + (1 << 17);

inline int32_t red(uint32_t p) {
    return int32_t((p >> 16) & 0xFF);
}
inline int32_t green(uint32_t p) {
    return int32_t((p >> 8) & 0xFF);
}
inline int32_t blue(uint32_t p) {
    return int32_t(p & 0xFF);
}

}  // namespace

uint8_t luma_of(uint32_t rgb) {
    return uint8_t((kYr * red(rgb) + kYg * green(rgb) + kYb * blue(rgb) + kYOffset) >> 16);
}

void chroma_of(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint8_t* u, uint8_t* v) {
    const int32_t r = red(a) + red(b) + red(c) + red(d);
    const int32_t g = green(a) + green(b) + green(c) + green(d);
    const int32_t bl = blue(a) + blue(b) + blue(c) + blue(d);
    *u = uint8_t((kUr * r + kUg * g + kUb * bl + kCOffset) >> 18);
    *v = uint8_t((kVr * r + kVg * g + kVb * bl + kCOffset) >> 18);
}

void yuv420_row_pair(const uint32_t* top, const uint32_t* bottom, int width, uint8_t* y_top,
                     uint8_t* y_bottom, uint8_t* u, uint8_t* v) {
    for (int x = 0; x < width; x += 2) {
        const uint32_t a = top[x], b = top[x + 1], c = bottom[x], d = bottom[x + 1];
        y_top[x] = luma_of(a);
        y_top[x + 1] = luma_of(b);
        y_bottom[x] = luma_of(c);
        y_bottom[x + 1] = luma_of(d);
        chroma_of(a, b, c, d, &u[x / 2], &v[x / 2]);
    }
}
