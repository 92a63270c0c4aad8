// The emulated screen as a picture file: what the screen shows now (the first half of the
// blink cycle, border included), as an 8-bit RGB PNG; and the screenshots of the faces' keys.
#pragma once

#include <cstdio>

// Writes the picture to path, replacing a file there; false when the file cannot be
// written.
bool save_picture_png(const char* path);
// Writes the picture to an open file and closes it; false when it cannot be written.
bool write_picture_png(FILE* f);

// Saves the screen as NAME-YYYYMMDD-HHMMSS.png in the current folder (NAME-...-2.png and on
// when that name is taken by anything, a symbolic link included: the file is always made
// new, never written through a link); says so on standard error when it cannot.  NAME is
// the program's.
void save_screenshot(const char* program_name);
