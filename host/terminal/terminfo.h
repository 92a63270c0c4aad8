// The terminal's description from the terminfo database, kept away from the macros of the
// library's header.
#pragma once

#include <string>

// Loads the description of terminal type term for output on fd; false when the type is
// unknown or the database cannot be read.
bool terminfo_load(const char* term, int fd);
// Loads the description of the terminal type that TERM names; false, with a message on
// standard error that starts with program_name, when TERM is unset or the type unknown.
bool terminfo_load_from_environment(const char* program_name, int fd);
// A string capability by its terminfo name; empty when the terminal has none.
std::string terminfo_string(const char* name);
// A numeric capability, -1 when absent; a boolean one.
int terminfo_number(const char* name);
bool terminfo_flag(const char* name);
// A string capability with one or two parameters filled in; empty when absent.
std::string terminfo_format(const char* name, int p1, int p2 = 0);
