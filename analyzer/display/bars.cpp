// Spectrum bars written straight into plane 0, rows 256 to 479 of columns 0 to 511.  Each
// pass rewrites every byte column, so no separate erase is needed.
#include "analyzer/display/bars.h"

#include "analyzer/display/video.h"

namespace {

constexpr int kTopRow = 256;
constexpr int kBottomRow = 479;
constexpr int32_t kMaxHeight = 223;

int32_t clipped(int32_t height) {
    return height > kMaxHeight ? kMaxHeight : height;
}

void clear_byte_column(pc::FarPtr frame_base, int column) {
    for (int y = kTopRow; y <= kBottomRow; ++y)
        write_plane_byte(frame_base, uint16_t(y * kPlaneBytesPerRow + column), 0);
}

// The narrow widths: several slots share a byte column; the first slot of the column
// clears it, every slot then sets its own bits from the top of its bar down to row 479.
void draw_shared_column_bar(const BarView& view, int16_t slot, int32_t height, int slots_per_byte,
                            uint8_t first_mask) {
    if (slot == 1 && view.scroll_offset == 0)
        clear_byte_column(view.frame_base, 0);
    int32_t h = clipped(height);
    int column = slot / slots_per_byte;
    int within = slot % slots_per_byte;
    if (within == 0)
        clear_byte_column(view.frame_base, column);
    uint8_t mask = uint8_t(first_mask >> ((8 / slots_per_byte) * within));
    for (int32_t y = kBottomRow - h; y <= kBottomRow; ++y) {
        uint16_t at = uint16_t(y * kPlaneBytesPerRow + column);
        write_plane_byte(view.frame_base, at, uint8_t(read_plane_byte(view.frame_base, at) | mask));
    }
}

}  // namespace

void draw_bar(const BarView& view, int16_t slot, int32_t height) {
    switch (view.bar_mode) {
        case kBarMode1px:
            draw_bar_1px(view, slot, height);
            break;
        case kBarMode2px:
            draw_bar_2px(view, slot, height);
            break;
        case kBarMode4px:
            draw_bar_4px(view, slot, height);
            break;
        case kBarMode8px:
            draw_bar_8px(view, slot, height);
            break;
        default:
            break;
    }
}

void draw_bar_1px(const BarView& view, int16_t slot, int32_t height) {
    draw_shared_column_bar(view, slot, height, 8, 0x80);
}

void draw_bar_2px(const BarView& view, int16_t slot, int32_t height) {
    draw_shared_column_bar(view, slot, height, 4, 0xC0);
}

void draw_bar_4px(const BarView& view, int16_t slot, int32_t height) {
    draw_shared_column_bar(view, slot, height, 2, 0xF0);
}

void draw_bar_8px(const BarView& view, int16_t slot, int32_t height) {
    if (slot == 1 && view.scroll_offset == 0)
        clear_byte_column(view.frame_base, 0);
    int32_t h = clipped(height);
    for (int32_t y = kTopRow; y <= kBottomRow - 1 - h; ++y)
        write_plane_byte(view.frame_base, uint16_t(y * kPlaneBytesPerRow + slot), 0);
    for (int32_t y = kBottomRow - h; y <= kBottomRow; ++y)
        write_plane_byte(view.frame_base, uint16_t(y * kPlaneBytesPerRow + slot), 0xFF);
}
