// The help page builder: turns a readable page source (UTF-8 text with a small colour
// markup, described in data/README.md) into the 8000-byte screen image the analyzer shows,
// 80 x 50 cells of code page 437 character and colour attribute.
#pragma once

#include <cstdint>
#include <string>

constexpr int kHelpColumns = 80;
constexpr int kHelpRows = 50;
constexpr int kHelpPageBytes = kHelpColumns * kHelpRows * 2;

struct HelpPage {
    uint8_t cells[kHelpPageBytes] = {};
    // The attribute of each style letter that the source declared, -1 when undeclared.
    int style[128];
    HelpPage() {
        for (int& a : style)
            a = -1;
    }
    // The attribute of a style letter, -1 when undeclared.
    int style_of(char letter) const { return uint8_t(letter) < 128 ? style[uint8_t(letter)] : -1; }
};

// Builds the page from its source.  On a fault returns false and says which line and why in
// *error ("line 12: 83 cells, more than 80").
bool build_help_page(const std::string& source, HelpPage& page, std::string* error);

// The code page 437 byte of a Unicode code point, or -1 when the character set lacks it.
int cp437_of(uint32_t code_point);
// The Unicode code point that code page 437 shows for a byte.
uint32_t unicode_of_cp437(uint8_t byte);
