// The analyzer's 0x00RRGGBB pixels as the YUV 4:2:0 picture that H.264 and VP9 encoders
// take (8 bits, planar Y, U, V; BT.709 matrix, limited range 16 to 235 and 16 to 240, as
// the video's stream says).  The result is exactly the one of this file's integer formula:
// every Y from its pixel, every U and V from the sum of its 2 x 2 pixels, each rounded once,
// so black is 16/128/128, white 235/128/128 and every grey has U = V = 128.  The formula is
// a few multiplications a pixel, as fast as a table of the picture's colours and without
// one (bench/bench_video compares it with libswscale's general scaler).
#pragma once

#include <cstddef>
#include <cstdint>

// One pixel's Y.
uint8_t luma_of(uint32_t rgb);
// U and V of a 2 x 2 block of pixels (a, b above, c, d below).
void chroma_of(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint8_t* u, uint8_t* v);

// Converts the two rows of pixels top and bottom (width pixels each, width even) into two
// rows of Y and one row each of U and V (width / 2 samples).
void yuv420_row_pair(const uint32_t* top, const uint32_t* bottom, int width, uint8_t* y_top,
                     uint8_t* y_bottom, uint8_t* u, uint8_t* v);
