// The picture of the emulated VGA as a PNG file, for the hosts' screenshots and for tests.
#pragma once

// Renders what the screen shows now (the visible half of the blink cycle) and writes it
// as an 8-bit RGB PNG; false when the file cannot be written.
bool save_picture_png(const char* path);
