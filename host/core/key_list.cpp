/*
 * Turns a text of timed keys into key words in one left-to-right pass: parse_key_list cuts the
 * text at commas, splits each item at its first colon, and hands the trimmed halves to parse_time
 * and parse_key. Those two return false with a reason in why, and the caller puts the item's
 * number and position in front of it. The first fault ends the pass. Nothing is shared between
 * calls; the key table is constant.
 */
#include "host/core/key_list.h"

#include "host/core/bios_keys.h"

namespace {

constexpr int64_t kMaxSeconds = 86400;

struct NamedKey {
    const char* name;
    uint16_t word;
};
// The keys with names longer than one character (compared in any case).
const NamedKey kNamedKeys[] = {
    {"F1", function_key_word(1)}, {"F2", function_key_word(2)}, {"F3", function_key_word(3)},
    {"F4", function_key_word(4)}, {"F5", function_key_word(5)}, {"F6", function_key_word(6)},
    {"F7", function_key_word(7)}, {"F8", function_key_word(8)}, {"Left", kWordLeft},
    {"Right", kWordRight},        {"KP+", kWordPadPlus},        {"KP-", kWordPadMinus},
    {"Esc", kWordEscape},
};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool same_name(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != 0; ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    // Both must end together, so "F1" does not match "F10".
    return i == a.size() && b[i] == 0;
}

bool is_space(char c) {
    return c == ' ' || c == '\t';
}

// The part of text from..to without spaces around it; *at: where it starts.
std::string trimmed(const std::string& text, size_t from, size_t to, size_t* at) {
    // An all-blank range shrinks to nothing with from equal to to, so the result is empty and *at
    // is the range's end.
    while (from < to && is_space(text[from]))
        ++from;
    while (to > from && is_space(text[to - 1]))
        --to;
    *at = from;
    return text.substr(from, to - from);
}

// Seconds with up to nine decimals as nanoseconds; false when t is no such number.
bool parse_time(const std::string& t, int64_t* ns, std::string* why) {
    size_t i = 0;
    int64_t seconds = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        seconds = seconds * 10 + (t[i] - '0');
        // Checked at each digit, so a long run of digits is refused before seconds can overflow.
        if (seconds > kMaxSeconds) {
            *why = "time \"" + t + "\" is too late (at most " + std::to_string(kMaxSeconds) +
                   " seconds)";
            return false;
        }
        ++i;
    }
    const bool whole = i > 0;
    int64_t fraction = 0;
    int decimals = 0;
    if (i < t.size() && t[i] == '.') {
        ++i;
        // Stops after nine digits; a tenth stays unread at i, which is how the check below tells
        // too many decimals from other bad text.
        while (i < t.size() && t[i] >= '0' && t[i] <= '9' && decimals < 9) {
            fraction = fraction * 10 + (t[i] - '0');
            ++decimals, ++i;
        }
    }
    // Digits on one side of the point are enough: "5." and ".5" pass, "." alone does not.
    if (i != t.size() || (!whole && decimals == 0)) {
        if (!t.empty() && t[0] == '-')
            *why = "time \"" + t + "\" is negative; times count from the start, 0 or more";
        else if (i < t.size() && t[i] >= '0' && t[i] <= '9')
            *why = "time \"" + t + "\" has more than nine decimals";
        else
            *why = "bad time \"" + t + "\": seconds expected, such as 4 or 1.5";
        return false;
    }
    // Scales the fraction to nanoseconds: for "1.5" it is 5 with one decimal, and eight more zeros
    // make 500000000, so *ns becomes 1500000000.
    for (int d = decimals; d < 9; ++d)
        fraction *= 10;
    *ns = seconds * 1000000000 + fraction;
    // The check on whole seconds lets "86400.5" through; this one refuses it.
    if (*ns > kMaxSeconds * 1000000000) {
        *why =
            "time \"" + t + "\" is too late (at most " + std::to_string(kMaxSeconds) + " seconds)";
        return false;
    }
    return true;
}

bool parse_key(const std::string& k, uint16_t* word, std::string* why) {
    if (k.size() == 1 && k[0] >= 'a' && k[0] <= 'z') {
        const int i = k[0] - 'a';
        *word = key_word(kLetterScan[i], uint8_t(k[0]));
        return true;
    }
    // Must come before the table search, which would answer a capital letter with the general
    // unknown-key message.
    if (k.size() == 1 && k[0] >= 'A' && k[0] <= 'Z') {
        *why = "key \"" + k + "\": letters are written in lower case (\"" +
               std::string(1, lower(k[0])) + "\"), the analyzer acts on those only";
        return false;
    }
    for (const NamedKey& n : kNamedKeys) {
        if (same_name(k, n.name)) {
            *word = n.word;
            return true;
        }
    }
    *why = "unknown key \"" + k + "\"; known: " + key_list_names();
    return false;
}

}  // namespace

const char* key_list_names() {
    return "F1 to F8, Left, Right, a to z, KP+, KP-, Esc";
}

bool parse_key_list(const std::string& text, std::vector<TimedKey>* keys, std::string* error) {
    keys->clear();
    // Filled apart from *keys and copied only at the end, so a failure in a late item leaves *keys
    // empty.
    std::vector<TimedKey> list;
    size_t start = 0;
    int item = 0;
    for (;;) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        ++item;
        size_t at = 0;
        const std::string whole = trimmed(text, start, end, &at);
        const std::string where =
            "item " + std::to_string(item) + " (at character " + std::to_string(at + 1) + ")";
        std::string why;
        // A comma at the end of the text leads here too: "1:a," has an empty second item and is
        // refused.
        if (whole.empty()) {
            *error = text.find_first_not_of(" \t") == std::string::npos
                         ? std::string(
                               "the list of keys is empty; TIME:KEY items expected, "
                               "such as 1.5:F2,4:e")
                         : where + " is empty; TIME:KEY expected, such as 1.5:F2";
            return false;
        }
        const size_t colon = text.find(':', at);
        // The search runs on past the item, so a colon at or beyond end belongs to a later one: in
        // "4,5:e" the first item ends at 1 and the colon found is at 3.
        if (colon == std::string::npos || colon >= end) {
            *error = where + " \"" + whole + "\" has no ':' between its time and its key";
            return false;
        }
        size_t time_at = 0, key_at = 0;
        const std::string time = trimmed(text, at, colon, &time_at);
        const std::string key = trimmed(text, colon + 1, end, &key_at);
        TimedKey k;
        if (time.empty()) {
            *error = where + " \"" + whole + "\" has no time before its ':'";
            return false;
        }
        if (!parse_time(time, &k.time_ns, &why)) {
            *error = where + ": " + why;
            return false;
        }
        if (key.empty()) {
            *error = where + " \"" + whole + "\" has no key after its ':'";
            return false;
        }
        if (!parse_key(key, &k.word, &why)) {
            *error = "item " + std::to_string(item) + " (key at character " +
                     std::to_string(key_at + 1) + "): " + why;
            return false;
        }
        // Compares with the previous item only, which is enough to keep the whole list in order;
        // equal times pass.
        if (!list.empty() && k.time_ns < list.back().time_ns) {
            *error = where + ": time " + time +
                     " comes before the time of the item before it; the times do not go back";
            return false;
        }
        list.push_back(k);
        if (end == text.size())
            break;
        // May equal text.size() after a final comma; find then returns npos and the next round
        // sees an empty item.
        start = end + 1;
    }
    *keys = list;
    return true;
}
