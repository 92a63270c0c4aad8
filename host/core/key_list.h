// Keys pressed at times of a rendered file: a list such as "1.5:F2,4:e,6.25:t" of items
// TIME:KEY separated by commas, TIME in seconds of the file (digits, with a decimal point
// and up to nine decimals; at most 86400), KEY one of the analyzer's keys: F1 to F8, Left,
// Right, KP+, KP- and Esc (in any case), and the letters a to z (lower case: the analyzer
// acts on them only).  Spaces around an item, its time or its key are let go.  The times
// do not go back; keys with the same time are pressed in the list's order.
//
// A list that cannot be read is refused whole, with a message that names the item (by its
// number and the character where it starts, counted from 1) and what was wrong there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TimedKey {
    int64_t time_ns = 0;  // from the file's start
    uint16_t word = 0;    // the BIOS key word (host/core/bios_keys.h)
};

// The key names, for messages and help: "F1 to F8, Left, Right, a to z, KP+, KP-, Esc".
const char* key_list_names();

// The keys of text in time order; false with *error (and *keys left empty) when text is no
// such list.
bool parse_key_list(const std::string& text, std::vector<TimedKey>* keys, std::string* error);
