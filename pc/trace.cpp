// Diagnostics of the machine on standard error (see pc/internal/trace.h).
#include "pc/internal/trace.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pc::core {

// Formats diagnostics onto standard error; the environment switch is read once and kept for the
// process, and neither printing function consults it.
bool trace_enabled() {
    static const bool kOn = [] {
        const char* v = std::getenv("OSTREVAN_PC_TRACE");
        return v != nullptr && std::strcmp(v, "1") == 0;
    }();
    return kOn;
}

void trace(const char* format, ...) {
    // Longer messages are cut to 255 characters.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "pc: %s\n", text);
}

void table_full(const char* what, int capacity) {
    trace("the table of %s is full (%d entries)", what, capacity);
    // With NDEBUG the assert vanishes and control returns to the caller.
    assert(!"a fixed-capacity table of the machine overflowed");
}

}  // namespace pc::core
