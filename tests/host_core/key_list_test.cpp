// The keys of a render's list: the analyzer's key names as the BIOS key words the window
// gives for them, their times to the nanosecond, and every kind of fault refused with its
// place in the list.
#include "host/core/key_list.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "host/core/bios_keys.h"

namespace {

TEST(KeyList, ReadsTimesAndTheAnalyzersKeys) {
    const struct {
        const char* text;
        std::vector<TimedKey> keys;
    } cases[] = {
        {"1.5:F2,4:e,6.25:t",
         {{1500000000, 0x3C00},
          {4000000000, key_word(0x12, 'e')},
          {6250000000, key_word(0x14, 't')}}},
        {"0:F1,0:F3,0:F4,0:F5,0:F6,0:F7,0:F8",
         {{0, 0x3B00},
          {0, 0x3D00},
          {0, 0x3E00},
          {0, 0x3F00},
          {0, 0x4000},
          {0, 0x4100},
          {0, 0x4200}}},
        {" 2 : Left , 3:right,4:KP+,4:kp-,5:h,9.000000001:Esc ",
         {{2000000000, kWordLeft},
          {3000000000, kWordRight},
          {4000000000, kWordPadPlus},
          {4000000000, kWordPadMinus},
          {5000000000, key_word(0x23, 'h')},
          {9000000001, kWordEscape}}},
        {".5:z,1.:a,86400:esc",
         {{500000000, 0x2C7A}, {1000000000, 0x1E61}, {86400000000000, 0x011B}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<TimedKey> keys;
        std::string error;
        ASSERT_TRUE(parse_key_list(c.text, &keys, &error)) << error;
        ASSERT_EQ(keys.size(), c.keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(keys[i].time_ns, c.keys[i].time_ns) << i;
            EXPECT_EQ(keys[i].word, c.keys[i].word) << i;
        }
    }
}

TEST(KeyList, RefusesAFaultyListWithWhereAndWhat) {
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"", "the list of keys is empty; TIME:KEY items expected, such as 1.5:F2,4:e"},
        {"  ", "the list of keys is empty"},
        {"1:e,,2:t", "item 2 (at character 5) is empty; TIME:KEY expected"},
        {"1:e,", "item 2 (at character 5) is empty"},
        {"1:e,2t", "item 2 (at character 5) \"2t\" has no ':' between its time and its key"},
        {"1:e, :t", "item 2 (at character 6) \":t\" has no time before its ':'"},
        {"1:e,2:", "item 2 (at character 5) \"2:\" has no key after its ':'"},
        {"1:e,2:q2",
         "item 2 (key at character 7): unknown key \"q2\"; known: F1 to F8, Left, Right, a to "
         "z, KP+, KP-, Esc"},
        {"1:F9", "item 1 (key at character 3): unknown key \"F9\""},
        {"1:E",
         "item 1 (key at character 3): key \"E\": letters are written in lower case "
         "(\"e\")"},
        {"1:e,x:t", "item 2 (at character 5): bad time \"x\": seconds expected, such as 4 or 1.5"},
        {"1.2.3:t", "item 1 (at character 1): bad time \"1.2.3\""},
        {"1,5:t", "item 1 (at character 1) \"1\" has no ':'"},
        {"-1:t", "item 1 (at character 1): time \"-1\" is negative"},
        {"1e3:t", "bad time \"1e3\""},
        {"0.1234567891:t", "time \"0.1234567891\" has more than nine decimals"},
        {"86400.5:t", "time \"86400.5\" is too late (at most 86400 seconds)"},
        {"99999999999999999999999:t", "is too late"},
        {"1:e,4:t,2:y",
         "item 3 (at character 9): time 2 comes before the time of the item "
         "before it; the times do not go back"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<TimedKey> keys{{1, 1}};
        std::string error;
        EXPECT_FALSE(parse_key_list(c.text, &keys, &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_TRUE(keys.empty());
    }
}

// The renders the documentation shows: each list reads, and one that ends in Esc ends the
// render there (an Esc while the help page shows only leaves it; f swallows the next key).
TEST(KeyList, TheDocumentedListsDoWhatTheySay) {
    std::ifstream f(std::string(OSTREVAN_SOURCE_DIR) + "/docs/video.md");
    std::stringstream text;
    text << f.rdbuf();
    int examples = 0;
    for (std::string line; std::getline(text, line);) {
        const size_t at = line.find("--keys \"");
        if (line.rfind("    vantori ", 0) != 0 || at == std::string::npos)
            continue;
        const std::string list = line.substr(at + 8, line.find('"', at + 8) - at - 8);
        std::vector<TimedKey> keys;
        std::string error;
        ASSERT_TRUE(parse_key_list(list, &keys, &error)) << list << ": " << error;
        ++examples;
        bool help = false, frozen = false, ended = false;
        for (const TimedKey& k : keys) {
            ASSERT_FALSE(ended) << list << ": a key after the end";
            if (frozen) {
                frozen = false;  // the key that ends a freeze does nothing else
            } else if (k.word == kWordEscape) {
                ended = !help;
                help = false;
            } else if (!help) {
                help = k.word == key_word(0x23, 'h');
                frozen = k.word == key_word(0x21, 'f');
            }
        }
        if (!keys.empty() && keys.back().word == kWordEscape) {
            EXPECT_TRUE(ended) << list << ": its last Esc does not end the render";
        }
    }
    EXPECT_GT(examples, 0);
}

}  // namespace
