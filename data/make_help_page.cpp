// make_help_page SOURCE OUTPUT: builds a help page image (8000 bytes) from its source.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "data/help_page.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_help_page SOURCE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "make_help_page: cannot read %s\n", argv[1]);
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    HelpPage page;
    std::string error;
    if (!build_help_page(text.str(), page, &error)) {
        std::fprintf(stderr, "%s:%s\n", argv[1], error.c_str() + 5);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(page.cells), kHelpPageBytes);
    if (!out) {
        std::fprintf(stderr, "make_help_page: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
