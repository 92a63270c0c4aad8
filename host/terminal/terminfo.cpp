/*
 * Queries the terminfo library for the terminal's capabilities. A load must succeed first, because
 * the lookups read the description that setupterm leaves in the library's global state. String
 * results are copied with their delays removed, and absent capabilities come back as an empty
 * string, -1 or false.
 */
#include "host/terminal/terminfo.h"

#include <curses.h>
#include <term.h>
#include <cstdio>
#include <cstdlib>

namespace {

const char* string_cap(const char* name) {
    char* s = tigetstr(name);
    // tigetstr returns -1 as a pointer for a name that is no string capability, and null for an
    // absent one.
    if (s == nullptr || s == reinterpret_cast<char*>(-1))
        return nullptr;
    return s;
}

// Terminals of today need no padding; the delays the description asks for ("$<5>") are
// left out.
std::string without_padding(const char* s) {
    std::string out;
    for (const char* p = s; *p != 0; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = p + 2;
            while (*end != 0 && *end != '>')
                ++end;
            // "a$<5>b" becomes "ab": p moves to '>' and the loop steps past it. An unclosed "$<"
            // stays as text.
            if (*end == '>') {
                p = end;
                continue;
            }
        }
        out.push_back(*p);
    }
    return out;
}

}  // namespace

bool terminfo_load(const char* term, int fd) {
    int error = 0;
    // With an error pointer given, setupterm returns on failure instead of ending the program.
    return setupterm(term, fd, &error) == OK && error == 1;
}

bool terminfo_load_from_environment(const char* program_name, int fd) {
    const char* term = std::getenv("TERM");
    if (term != nullptr && term[0] != 0 && terminfo_load(term, fd))
        return true;
    std::fprintf(stderr,
                 "%s: the terminal type \"%s\" is not known here (TERM must name this "
                 "terminal's type)\n",
                 program_name, term != nullptr ? term : "");
    return false;
}

std::string terminfo_string(const char* name) {
    const char* s = string_cap(name);
    return s != nullptr ? without_padding(s) : std::string();
}

int terminfo_number(const char* name) {
    int n = tigetnum(name);
    // Folds tigetnum's -2 (not a numeric capability) into -1.
    return n < 0 ? -1 : n;
}

bool terminfo_flag(const char* name) {
    return tigetflag(name) > 0;
}

std::string terminfo_format(const char* name, int p1, int p2) {
    const char* s = string_cap(name);
    if (s == nullptr)
        return std::string();
    char* out = tiparm(s, p1, p2);
    return out != nullptr ? without_padding(out) : std::string();
}
