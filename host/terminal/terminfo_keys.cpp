#include "host/terminal/terminfo_keys.h"

#include <cstdio>

#include "host/core/bios_keys.h"
#include "host/terminal/terminfo.h"

void key_decoder_add_terminfo_keys(KeyDecoder& decoder) {
    static const struct {
        const char* name;
        uint16_t word;
    } kKeys[] = {{"kcuu1", kWordUp},     {"kcud1", kWordDown},   {"kcub1", kWordLeft},
                 {"kcuf1", kWordRight},  {"khome", kWordHome},   {"kend", kWordEnd},
                 {"kpp", kWordPageUp},   {"knp", kWordPageDown}, {"kich1", kWordInsert},
                 {"kdch1", kWordDelete}, {"kent", kWordEnter},   {"kcbt", kWordBackTab}};
    for (const auto& k : kKeys)
        key_decoder_add(decoder, terminfo_string(k.name).c_str(), k.word);
    for (int n = 1; n <= 12; ++n) {
        char name[8];
        std::snprintf(name, sizeof name, "kf%d", n);
        key_decoder_add(decoder, terminfo_string(name).c_str(), function_key_word(n));
    }
}
