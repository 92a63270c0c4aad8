// The help page builder against any page source.  Holds: a fault names a line of the source
// ("line N: why", N from 0 for an empty source to the number of lines); a page that builds
// gives the same 8000 bytes when built again, and its cells carry only attributes the
// source declared; and every code page 437 byte that a cell holds maps back to a character.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/help_page.h"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string source(reinterpret_cast<const char*>(data), size);
    static HelpPage page, again;
    std::string error;
    const bool built = build_help_page(source, page, &error);
    if (!built) {
        size_t lines = 0;
        for (size_t i = 0; i < source.size(); ++i)
            lines += source[i] == '\n' || i + 1 == source.size();
        check(error.rfind("line ", 0) == 0);
        const size_t colon = error.find(": ");
        check(colon != std::string::npos && colon + 2 < error.size());
        const long number = std::strtol(error.c_str() + 5, nullptr, 10);
        check(number >= 0 && size_t(number) <= lines);
        return 0;
    }
    std::string second_error;
    check(build_help_page(source, again, &second_error));
    check(std::memcmp(page.cells, again.cells, sizeof page.cells) == 0);
    for (int i = 0; i < kHelpPageBytes; i += 2) {
        const uint8_t ch = page.cells[i], attr = page.cells[i + 1];
        check(ch != 0 && unicode_of_cp437(ch) != 0 && cp437_of(unicode_of_cp437(ch)) == ch);
        bool declared = false;
        for (int letter = 0; letter < 128 && !declared; ++letter)
            declared = page.style[letter] == attr;
        check(declared);
    }
    return 0;
}
