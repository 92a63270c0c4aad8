// Outside text made safe for a terminal: every control character becomes a '?', and the rest,
// UTF-8 beyond the controls too, stays as it was.
#include "host/core/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrintableText, ControlCharactersBecomeQuestionMarks) {
    struct Case {
        std::string text, printable;
    } cases[] = {
        {"monitor of Speakers", "monitor of Speakers"},
        {"", ""},
        {"Evil\a\x1b[2J\x1b]2;INJECTED\a", "Evil??[2J?]2;INJECTED?"},
        {std::string("a\0b\tc\nd\x7f", 8), "a?b?c?d?"},
        {"\x1f \x20", "? \x20"},
        // C1 in UTF-8 (CSI, ST, OSC): the two bytes are one character.
        {"x\xc2\x9b"
         "2J\xc2\x9c\xc2\x80\xc2\x9d",
         "x?2J???"},
        // Next to them: NBSP, é, an em dash, a C2 at the end: kept.
        {"\xc2\xa0\xc3\xa9\xe2\x80\x94\xc2", "\xc2\xa0\xc3\xa9\xe2\x80\x94\xc2"},
        {"\xc2\xc2\x85", "\xc2?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(printable_text(c.text), c.printable) << c.text;
}

// Columns as a terminal shows them, for the source list's alignment.
TEST(PrintableText, ColumnsAreCountedByCharacterAndWidth) {
    struct Case {
        std::string text;
        size_t columns;
    } cases[] = {
        {"", 0},
        {"monitor of Speakers", 19},
        {"St\xc3\xa9r\xc3\xa9o analogique", 17},      // é: two bytes, one column
        {"Ste\xcc\x81re\xcc\x81o", 6},                // e and a combining acute
        {"\xe5\x86\x85\xe8\x94\xb5\xe9\xba\xa6", 6},  // three ideographs, two columns each
        {"\xef\xbc\xa1", 2},                          // a full-width A
        {"\xf0\x9f\x8e\xb5 ", 2},                     // a character beyond the BMP
        {"a\xe2\x80", 2},                             // cut short: one replacement
        {"\x80\xbf", 2},                              // continuation bytes alone
    };
    for (const Case& c : cases)
        EXPECT_EQ(text_columns(c.text), c.columns) << c.text;
}

}  // namespace
