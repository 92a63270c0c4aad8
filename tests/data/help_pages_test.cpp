// The help pages as built beside the binaries, and the builder's handling of its sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "data/help_page.h"

namespace {

// Reads in binary mode, so bytes such as 0x0D arrive unchanged. A file that cannot be opened
// yields an empty string, which the size check on the built image then reports.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string source_of(const char* lang) {
    return read_file(std::string(OSTREVAN_SOURCE_DIR) + "/data/help_" + lang + ".txt");
}

// The words of a page that are shown in the key style, split at blanks.
std::vector<std::string> key_words(const HelpPage& page) {
    std::vector<std::string> words;
    // The attribute serves as the mark of a key, so a word counts only where its cells carry
    // exactly this style. The caller checks beforehand that the style is declared, which style_of
    // shows by a value of at least 0.
    const int key = page.style_of('k');
    for (int row = 0; row < kHelpRows; ++row) {
        std::string word;
        // The loop runs one column past the row's end, so that a word touching the right edge is
        // closed too. At that extra column the bounds test comes first and the cell is not read.
        for (int col = 0; col <= kHelpColumns; ++col) {
            // A cell takes two bytes, character then attribute: row 1, column 0 is at byte 2 * 80
            // = 160.
            int at = 2 * (row * kHelpColumns + col);
            bool in_key = col < kHelpColumns && page.cells[at + 1] == key && page.cells[at] != ' ';
            if (in_key) {
                word.push_back(char(page.cells[at]));
            } else if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
        }
    }
    return words;
}

const char* const kLanguages[] = {"eng", "ita"};

TEST(HelpPages, BuiltImagesAre8000BytesAndMatchTheirSources) {
    for (const char* lang : kLanguages) {
        SCOPED_TRACE(lang);
        std::string built = read_file(std::string(OSTREVAN_BIN_DIR) + "/hlp_" + lang + ".dat");
        ASSERT_EQ(built.size(), size_t(kHelpPageBytes));
        HelpPage page;
        std::string error;
        ASSERT_TRUE(build_help_page(source_of(lang), page, &error)) << error;
        // The page built here from the source must equal the file byte for byte, so an image left
        // from an older source fails.
        EXPECT_EQ(built, std::string(reinterpret_cast<const char*>(page.cells), kHelpPageBytes));
        // The odd bytes are attributes, and in text mode their top bit can make a cell blink.
        for (int i = 1; i < kHelpPageBytes; i += 2)
            ASSERT_EQ(page.cells[i] & 0x80, 0) << "blinking cell " << i / 2;
    }
}

TEST(HelpPages, EveryCommandKeyIsShownInTheKeyStyle) {
    // The analyzer's commands, the arrows as code page 437 shows them (1Bh, 1Ah), and the
    // window's own keys.
    const std::vector<std::string> commands = {"e",  "r",  "t",  "y",  "f",  "h",    "l",    "z",
                                               "x",  "c",  "m",  "F1", "F2", "F3",   "F4",   "F5",
                                               "F6", "F7", "F8", "+",  "-",  "\x1B", "\x1A", "Esc"};
    for (const char* lang : kLanguages) {
        SCOPED_TRACE(lang);
        HelpPage page;
        ASSERT_TRUE(build_help_page(source_of(lang), page, nullptr));
        ASSERT_GE(page.style_of('k'), 0);
        std::vector<std::string> words = key_words(page);
        for (const std::string& key : commands)
            EXPECT_NE(std::find(words.begin(), words.end(), key), words.end()) << key;
        // One of the two labels is enough, since the key is named differently in the two
        // languages.
        bool screenshot_key = false;
        for (const std::string& w : words)
            screenshot_key = screenshot_key || w == "PrintScreen" || w == "Stamp";
        EXPECT_TRUE(screenshot_key);
    }
}

TEST(HelpPages, ItalianLettersAndSymbolsBecomeCodePage437) {
    const std::string head = "@style n 17\n@style f 1B\n@page\n";
    // The {>} mark moves what follows it to the right edge, so the single frame character lands in
    // index 79, the last cell. It gets the style f without the row naming it.
    std::string rows = "{>}║\n";  // row 1: the right frame lands in column 80
    rows += "più è à ò ì é ù ♪ → ←\n";
    // The two rows above and these 48 make the 50 that a page requires.
    for (int i = 2; i < kHelpRows; ++i)
        rows += "\n";
    HelpPage page;
    std::string error;
    ASSERT_TRUE(build_help_page(head + rows, page, &error)) << error;
    EXPECT_EQ(page.cells[2 * 79], 0xBA);
    EXPECT_EQ(page.cells[2 * 79 + 1], 0x1B);  // frame style
    // A source character of several bytes fills one cell: è becomes 0x8A and the note 0x0D. Text
    // without markup gets the normal style, 0x17.
    const uint8_t row2[] = {'p', 'i',  0x97, ' ',  0x8A, ' ',  0x85, ' ',  0x95, ' ', 0x8D,
                            ' ', 0x82, ' ',  0x97, ' ',  0x0D, ' ',  0x1A, ' ',  0x1B};
    for (size_t c = 0; c < sizeof row2; ++c)
        EXPECT_EQ(page.cells[2 * (80 + c)], row2[c]) << "column " << c;
    EXPECT_EQ(page.cells[2 * 80 + 1], 0x17);
}

TEST(HelpPages, FaultySourcesAreRejectedWithTheirLine) {
    const std::string head = "@style n 17\n@page\n";
    // Gives n page rows, the first as passed and the rest a plain x, so a fault can only lie in
    // the first row or in the count.
    auto rows = [](int n, const std::string& first) {
        std::string s = first + "\n";
        for (int i = 1; i < n; ++i)
            s += "x\n";
        return s;
    };
    struct Case {
        const char* what;
        std::string source;
        const char* error;
    };
    const Case cases[] = {
        {"81 cells", head + rows(50, std::string(81, 'a')), "line 3: 81 cells, more than 80"},
        {"49 rows", head + rows(49, "a"), "49 page lines"},
        {"51 rows", head + rows(51, "a"), "line 53: more than 50 page lines"},
        {"undeclared style", head + rows(50, "{q}a"), "line 3: undeclared style q"},
        {"no code page 437 character", head + rows(50, "\xE2\x82\xAC"), "U+20AC"},
        {"no normal style", "@style k 1A\n@page\n" + rows(50, "a"), "normal style"},
        {"bad header", "@stile n 17\n@page\n" + rows(50, "a"), "line 1:"},
    };
    for (const Case& c : cases) {
        HelpPage page;
        std::string error;
        EXPECT_FALSE(build_help_page(c.source, page, &error)) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
    // 80 cells exactly, with the markup not counting.
    HelpPage page;
    std::string error;
    // The counterpart to the 81 cells above: the line is longer than 80 characters, but {n} and {}
    // take no cell, so it fits exactly.
    EXPECT_TRUE(build_help_page(head + rows(50, "{n}" + std::string(80, 'a') + "{}"), page, &error))
        << error;
}

}  // namespace
