// Each program's --help, its manual page and docs/ tell the same options in the same words:
// the entries of --help's "Options:" list are those of the manual page's OPTIONS section,
// each manual entry starts with the words of --help's (and may say more after them), and
// docs/ has each entry's term and words too.  The environment is the manual page's and
// docs/' (the launcher's --help lists it too, and agrees): docs/ has each variable of an
// ENVIRONMENT section with the words of its first sentence.  Whatever option or variable is
// added to one of them is compared with the others as it stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"

namespace {

// One entry of a list: "--play FILE" and what it does.
using Entries = std::map<std::string, std::string>;

std::string read_all(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(' ');
    size_t b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The words of a text, lower case, with everything but letters and digits as spaces between
// them: "Test option: the card's" and "test option the card s" are the same words.
std::string words(const std::string& text) {
    std::string out;
    bool space = true;
    for (unsigned char c : text) {
        if (std::isalnum(c) != 0) {
            out += char(std::tolower(c));
            space = false;
        } else if (!space) {
            out += ' ';
            space = true;
        }
    }
    return trimmed(out);
}

// The entries of the list titled `title` in a --help text.  An entry starts on a line
// indented by two spaces: its term, then two spaces or more and its words (or the term
// alone, its words on the next lines); the following lines indented further go on with them.
Entries help_list(const std::string& help, const std::string& title) {
    Entries entries;
    std::vector<std::string> lines = lines_of(help);
    auto at = std::find(lines.begin(), lines.end(), title);
    if (at == lines.end())
        return entries;
    std::string term;
    for (++at; at != lines.end() && at->rfind("  ", 0) == 0; ++at) {
        const std::string& line = *at;
        if (line[2] != ' ') {
            const size_t gap = line.find("  ", 2);
            if (gap != std::string::npos) {
                term = line.substr(2, gap - 2);
                entries[term] = trimmed(line.substr(gap));
            } else {
                term = trimmed(line);
                entries[term] = "";
            }
        } else if (!term.empty()) {
            entries[term] += " " + trimmed(line);
        }
    }
    return entries;
}

// The text of a roff line: font escapes dropped, \- as -, a macro's arguments (quoted or
// not) joined as the macro prints them (the alternating fonts without spaces between them).
std::string roff_text(const std::string& line) {
    std::string text = line, macro;
    if (!text.empty() && text[0] == '.') {
        size_t end = text.find(' ');
        macro = text.substr(1, end == std::string::npos ? std::string::npos : end - 1);
        text = end == std::string::npos ? "" : text.substr(end + 1);
        std::vector<std::string> args;
        for (size_t i = 0; i < text.size();) {
            if (text[i] == ' ') {
                ++i;
            } else if (text[i] == '"') {
                size_t close = text.find('"', i + 1);
                args.push_back(text.substr(i + 1, close - i - 1));
                i = close == std::string::npos ? text.size() : close + 1;
            } else {
                size_t close = text.find(' ', i);
                args.push_back(text.substr(i, close - i));
                i = close == std::string::npos ? text.size() : close;
            }
        }
        const bool alternating = macro.size() == 2;
        text.clear();
        for (const std::string& a : args)
            text += (text.empty() || alternating ? "" : " ") + a;
    }
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
        } else if (text[i + 1] == 'f') {
            i += 2;  // \fB, \fI, \fR, \fP
        } else if (text[i + 1] == '(') {
            out += text.compare(i + 2, 2, "mu") == 0 ? "x" : " ";
            i += 3;
        } else if (text[i + 1] == '&') {
            ++i;
        } else {
            out += text[i + 1];  // \- \e \  and the like: the character itself
            ++i;
        }
    }
    return out;
}

// The entries of a section (.SH NAME) of a manual page: each .TP's term line and the text
// after it, up to the next paragraph macro.
Entries man_section(const std::string& page, const std::string& name) {
    Entries entries;
    std::vector<std::string> lines = lines_of(page);
    auto at = std::find(lines.begin(), lines.end(), ".SH " + name);
    if (at == lines.end())
        return entries;
    std::string term;
    for (++at; at != lines.end() && at->rfind(".SH", 0) != 0; ++at) {
        const std::string& line = *at;
        if (line == ".TP" && at + 1 != lines.end()) {
            term = trimmed(roff_text(*++at));
            entries[term] = "";
        } else if (line == ".PP" || line == ".P" || line == ".LP") {
            term.clear();
        } else if (!term.empty() && !line.empty()) {
            entries[term] += " " + roff_text(line);
        }
    }
    return entries;
}

std::string terms(const Entries& entries) {
    std::string out;
    for (const auto& [term, text] : entries)
        out += "[" + term + "] ";
    return out;
}

// Everything docs/ says, with the markup of code and emphasis dropped.
std::string docs_text() {
    std::string all;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(OSTREVAN_SOURCE_DIR) + "/docs")) {
        if (entry.path().extension() == ".md")
            all += read_all(entry.path().string()) + "\n";
    }
    all.erase(std::remove_if(all.begin(), all.end(), [](char c) { return c == '`' || c == '*'; }),
              all.end());
    return all;
}

struct Program {
    std::string name, binary;
};

std::vector<Program> programs() {
    return {{"vantori", binary_path("vantori")},
            {"kelmid", binary_path("kelmid")},
            {"ostrevan", std::string(OSTREVAN_BUILD_DIR) + "/packaging/ostrevan"}};
}

// Both lists of each program, as --help, the manual page and docs/ give them.
struct Lists {
    std::string what;
    Entries help, man;
};

std::string manual_page(const Program& p) {
    std::string page =
        read_all(std::string(OSTREVAN_SOURCE_DIR) + "/packaging/man/" + p.name + ".1");
    EXPECT_NE(page, "") << p.name;
    return page;
}

std::vector<Lists> lists_of(const Program& p) {
    TempDir dir;
    BinaryRun run = run_binary(p.binary, dir.path, {"--help"}, {"DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(run.status, 0) << p.name << ": " << run.err;
    const std::string page = manual_page(p);
    std::vector<Lists> lists{
        {p.name + " options", help_list(run.out, "Options:"), man_section(page, "OPTIONS")}};
    Entries environment = help_list(run.out, "Environment:");
    if (!environment.empty())
        lists.push_back({p.name + " environment", environment, man_section(page, "ENVIRONMENT")});
    return lists;
}

// The first sentence of a text: up to its first full stop followed by a space, or all.
std::string first_sentence(const std::string& text) {
    const size_t stop = text.find(". ");
    return stop == std::string::npos ? text : text.substr(0, stop);
}

TEST(OptionsAgree, HelpAndManualPageListTheSameOptionsAndVariables) {
    for (const Program& p : programs()) {
        for (const Lists& l : lists_of(p)) {
            EXPECT_FALSE(l.help.empty()) << l.what << ": --help lists none";
            EXPECT_EQ(terms(l.help), terms(l.man)) << l.what << ": --help, then the manual page";
        }
    }
}

TEST(OptionsAgree, TheManualPageSaysWhatHelpSaysInItsWords) {
    for (const Program& p : programs()) {
        for (const Lists& l : lists_of(p)) {
            for (const auto& [term, text] : l.help) {
                auto in_man = l.man.find(term);
                if (in_man == l.man.end())
                    continue;  // told by the test above
                EXPECT_EQ(words(in_man->second).rfind(words(text), 0), 0u)
                    << l.what << " " << term << ":\n  --help:      " << words(text)
                    << "\n  manual page: " << words(in_man->second);
            }
        }
    }
}

TEST(OptionsAgree, DocsTellEveryOptionAndVariableInTheSameWords) {
    const std::string docs = docs_text();
    std::string docs_words(1, ' ');
    docs_words.append(words(docs)).push_back(' ');
    for (const Program& p : programs()) {
        for (const Lists& l : lists_of(p)) {
            for (const auto& [term, text] : l.help) {
                EXPECT_NE(docs.find(term), std::string::npos) << l.what << ": docs/ lacks " << term;
                std::string wanted(1, ' ');
                wanted.append(words(text)).push_back(' ');
                EXPECT_NE(docs_words.find(wanted), std::string::npos)
                    << l.what << " " << term << ": docs/ lacks the words of --help: " << text;
            }
        }
    }
}

TEST(OptionsAgree, DocsTellEveryVariableOfTheManualPages) {
    const std::string docs = docs_text();
    std::string docs_words(1, ' ');
    docs_words.append(words(docs)).push_back(' ');
    for (const Program& p : programs()) {
        const Entries environment = man_section(manual_page(p), "ENVIRONMENT");
        EXPECT_FALSE(environment.empty()) << p.name;
        for (const auto& [term, text] : environment) {
            EXPECT_NE(docs.find(term), std::string::npos) << p.name << ": docs/ lacks " << term;
            std::string wanted(1, ' ');
            wanted.append(words(first_sentence(text))).push_back(' ');
            EXPECT_NE(docs_words.find(wanted), std::string::npos)
                << p.name << " " << term
                << ": docs/ lacks the words of the manual page: " << first_sentence(text);
        }
    }
}

// The comparisons above see what they should: an option that only one side lists, and
// other words, are told.
TEST(OptionsAgree, TheListsAreReadAsWritten) {
    const std::string help =
        "Usage: x\n\nOptions:\n  --play FILE    the line input plays\n                 the file\n"
        "  --record FILE.wav\n                 write it\n  --picture KIND  in the terminal\n"
        "  --help         print the help\n\nExit status: 0\n";
    Entries h = help_list(help, "Options:");
    EXPECT_EQ(terms(h), "[--help] [--picture KIND] [--play FILE] [--record FILE.wav] ");
    EXPECT_EQ(words(h["--play FILE"]), "the line input plays the file");
    EXPECT_EQ(words(h["--record FILE.wav"]), "write it");
    const std::string page =
        ".SH OPTIONS\nThe options.\n.TP\n.BI \\-\\-play \" FILE\"\nThe line input plays\n"
        ".I FILE\n(the file).\n.TP\n.BI \\-\\-picture \" KIND\"\nIn the terminal.\n.PP\nOther "
        "text.\n"
        ".SH ENVIRONMENT\n.TP\n.BR DISPLAY \", \" WAYLAND_DISPLAY\nThe display.\n";
    Entries m = man_section(page, "OPTIONS");
    EXPECT_EQ(terms(m), "[--picture KIND] [--play FILE] ");
    EXPECT_EQ(words(m["--play FILE"]), "the line input plays file the file");
    EXPECT_EQ(words(m["--picture KIND"]), "in the terminal");
    EXPECT_EQ(first_sentence("The display. Then more. And more."), "The display");
    EXPECT_EQ(terms(man_section(page, "ENVIRONMENT")), "[DISPLAY, WAYLAND_DISPLAY] ");
    EXPECT_NE(terms(h), terms(m));
}

}  // namespace
