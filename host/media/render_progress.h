// The lines a render shows: its progress while it runs and what it wrote at the end.  Pure
// text; the caller writes the progress line over itself on a terminal ("\r", the line,
// then the terminal's clear-to-end-of-line) and the result line once at the end.
#pragma once

#include <cstdint>
#include <string>

#include "host/media/video_file.h"

// A time or a duration as the clock shows it, to decimals places of a second, rounded down:
// "0:07", "3:00", "1:02:03"; with one, "0:29.9", "1:02:03.4".
std::string clock_text(double seconds, int decimals = 0);
// A file's size: "512 bytes", "12.3 kB", "4.56 MB", "1.20 GB" (powers of 1000).
std::string size_text(int64_t bytes);

// "42% 1:15 of 3:00, 11.3x real time, 0:06 left": done_s of total_s seconds of the file
// rendered in elapsed_s seconds of wall time.  Before the speed is known (nothing done or
// no time gone) it says "starting" in place of speed and time left.  A total below 0 is not
// known, nor one that done_s has passed (a file that runs past the length its header
// gives): "1:15, 11.3x real time".
std::string progress_line(double done_s, double total_s, double elapsed_s);

// "wrote OUT: 3:00.0, 10800 frames at 60 fps, 12.4 MB", and after it what a live recording
// lost: "; 12 frames repeated while the encoder was behind", "; 0.25 s of sound silent
// while the encoder was behind".
std::string result_line(const std::string& path, const VideoSummary& summary);
