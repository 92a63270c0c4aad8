// Text that comes from outside the program (a file's name, a sound system's name or
// description of a source) made safe to write where a terminal reads it: a control
// character there is a command to the terminal (a clear screen, a title, a colour).
#pragma once

#include <cstddef>
#include <string>

// text with every control character replaced by a '?': C0 (00h to 1Fh), DEL (7Fh) and C1
// as UTF-8 writes it (C2h 80h to C2h 9Fh, one '?' for the two bytes).  Everything else is
// kept as it is.
std::string printable_text(const std::string& text);

// How many columns a terminal gives text, UTF-8 as a sound server writes it: one a
// character, two for the wide characters of East Asian scripts, none for combining marks.
// A byte that starts no character counts as one (the terminal shows one replacement).
size_t text_columns(const std::string& text);
