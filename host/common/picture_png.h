// The emulated screen as a picture file: what the screen shows now (the first half of the
// blink cycle, border included), as an 8-bit RGB PNG.
#pragma once

#include <cstdio>

// Writes the picture to path, replacing a file there; false when the file cannot be
// written.
bool save_picture_png(const char* path);
// Writes the picture to an open file and closes it; false when it cannot be written.
bool write_picture_png(FILE* f);
