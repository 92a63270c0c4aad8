// Text that comes from outside the program (a file's name, a sound system's name or
// description of a source) made safe to write where a terminal reads it: a control
// character there is a command to the terminal (a clear screen, a title, a colour).
#pragma once

#include <string>

// text with every control character replaced by a '?': C0 (00h to 1Fh), DEL (7Fh) and C1
// as UTF-8 writes it (C2h 80h to C2h 9Fh, one '?' for the two bytes).  Everything else is
// kept as it is.
std::string printable_text(const std::string& text);
