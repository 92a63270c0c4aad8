// The sources chosen for the analyzer's inputs: the file that keeps the choices made by key
// (what is not understood is left out and said, never a crash), where it is, how it is
// written; the list --list-sources prints; the step of Tab through a system's sources.
#include "host/core/source_choices.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"

namespace {

TEST(SourceChoices, TheFileIsReadLineByLineAndWhatIsNotUnderstoodIsSaid) {
    struct Case {
        const char* what;
        std::string text;
        std::string pulse_line, pulse_mic, jack_line;
        std::string complaint;
    } cases[] = {
        {"every form",
         "# comment\n; comment\n\n[pulse]\n  line =  a b.monitor  \r\nmicrophone=mic\n"
         "[jack]\nline = metro:60_bpm\n",
         "a b.monitor", "mic", "metro:60_bpm", ""},
        {"the last one counts", "[pulse]\nline = a\nline = b\n", "b", "", "", ""},
        {"no newline at the end", "[pulse]\nline = a", "a", "", "", ""},
        {"empty", "", "", "", "", ""},
        {"before any section", "line = a\n[pulse]\nline = b\n", "b", "", "",
         "line 1 left out (a choice before any section)"},
        {"unknown input", "[pulse]\nmic = a\nline = b\n", "b", "", "",
         "line 2 left out (the input 'mic' is neither line nor microphone)"},
        {"several faults", "[pulse]\nline\nline =\n[Pulse]\nmicrophone = m\n", "", "m", "",
         "line 2 left out (not a section, a comment or INPUT = NAME), and 2 lines more"},
        {"two faults", "[pulse\nline = x\n", "", "", "",
         "line 1 left out (a section is a sound system's name in brackets, such as [pulse]), "
         "and 1 line more"},
        {"a control character", std::string("[pulse]\nline = a\x01z\nmicrophone = m\n"), "", "m",
         "", "line 2 left out (not a name)"},
        {"binary", std::string("\0\xff\xfe[\x01", 5), "", "", "",
         "line 1 left out (not a section, a comment or INPUT = NAME)"},
    };
    for (const Case& c : cases) {
        std::string complaint = "stale";
        RememberedSources r = parse_remembered_sources(c.text, &complaint);
        EXPECT_EQ(remembered_source(r, "pulse", pc::kCardLine), c.pulse_line) << c.what;
        EXPECT_EQ(remembered_source(r, "pulse", pc::kCardMicrophone), c.pulse_mic) << c.what;
        EXPECT_EQ(remembered_source(r, "jack", pc::kCardLine), c.jack_line) << c.what;
        EXPECT_EQ(complaint, c.complaint) << c.what;
    }
}

TEST(SourceChoices, WhatIsWrittenReadsBackAsItWas) {
    RememberedSources r;
    remember_source(r, "pulse", pc::kCardLine, "other.monitor");
    remember_source(r, "pulse", pc::kCardMicrophone, "USB mic = left");
    remember_source(r, "jack", pc::kCardLine, "metro:60_bpm");
    remember_source(r, "jack", pc::kCardMicrophone, "x");
    remember_source(r, "jack", pc::kCardMicrophone, "");  // forgotten: the default again
    const std::string text = remembered_sources_text(r);
    EXPECT_NE(text.find("[jack]\nline = metro:60_bpm\n[pulse]\nline = other.monitor\n"
                        "microphone = USB mic = left\n"),
              std::string::npos)
        << text;
    std::string complaint;
    RememberedSources back = parse_remembered_sources(text, &complaint);
    EXPECT_EQ(complaint, "");
    EXPECT_EQ(back.names, r.names);
}

TEST(SourceChoices, TheFileLivesInTheConfigurationFolder) {
    struct Case {
        const char* config;  // nullptr: unset
        const char* home;
        const char* path;
    } cases[] = {
        {"/x/config", "/home/u", "/x/config/ostrevan/sources.conf"},
        {nullptr, "/home/u", "/home/u/.config/ostrevan/sources.conf"},
        {"relative", "/home/u", "/home/u/.config/ostrevan/sources.conf"},
        {"", "/home/u", "/home/u/.config/ostrevan/sources.conf"},
        {nullptr, nullptr, ""},
    };
    const char* old_config = std::getenv("XDG_CONFIG_HOME");
    const char* old_home = std::getenv("HOME");
    const std::string saved_config = old_config != nullptr ? old_config : "";
    const std::string saved_home = old_home != nullptr ? old_home : "";
    for (const Case& c : cases) {
        if (c.config != nullptr)
            setenv("XDG_CONFIG_HOME", c.config, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        if (c.home != nullptr)
            setenv("HOME", c.home, 1);
        else
            unsetenv("HOME");
        EXPECT_EQ(remembered_sources_path(), c.path);
    }
    if (old_config != nullptr)
        setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    if (old_home != nullptr)
        setenv("HOME", saved_home.c_str(), 1);
    else
        unsetenv("HOME");
}

// Saved: the folders made, the file whole and readable, nothing else left beside it; read
// back, a missing file holds nothing and one that is not a text file is left out with a word.
TEST(SourceChoices, TheFileIsWrittenWholeAndReadBack) {
    TempDir dir;
    const std::string path = dir.file("config/ostrevan/sources.conf");
    std::string complaint = "stale";
    EXPECT_TRUE(load_remembered_sources(path, &complaint).names.empty());
    EXPECT_EQ(complaint, "");

    RememberedSources r;
    remember_source(r, "pulse", pc::kCardLine, "other.monitor");
    std::string error;
    ASSERT_TRUE(save_remembered_sources(path, r, &error)) << error;
    remember_source(r, "pipewire", pc::kCardMicrophone, "mic");
    ASSERT_TRUE(save_remembered_sources(path, r, &error)) << error;
    EXPECT_EQ(load_remembered_sources(path, &complaint).names, r.names);
    EXPECT_EQ(complaint, "");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    int files = 0;
    for ([[maybe_unused]] const auto& e :
         std::filesystem::directory_iterator(dir.file("config/ostrevan")))
        ++files;
    EXPECT_EQ(files, 1);

    dir.write("big.conf", std::string(70000, '#'));
    EXPECT_TRUE(load_remembered_sources(dir.file("big.conf"), &complaint).names.empty());
    EXPECT_EQ(complaint, "is larger than 64 KiB; left out");
    EXPECT_TRUE(load_remembered_sources(dir.file("config"), &complaint).names.empty());
    EXPECT_EQ(complaint, "is not a file; left out");
    EXPECT_TRUE(load_remembered_sources("/dev/zero", &complaint).names.empty());
    EXPECT_EQ(complaint, "is not a file; left out");

    // A folder that cannot be made: said, nothing written.
    dir.write("plain", "x");
    EXPECT_FALSE(save_remembered_sources(dir.file("plain/ostrevan/sources.conf"), r, &error));
    EXPECT_NE(error.find("plain"), std::string::npos) << error;
}

// The new file cannot take the old one's place (a folder is there): said, and the new file
// is not left behind.
TEST(SourceChoices, AFileThatCannotBeReplacedLeavesNothingBeside) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("ostrevan/sources.conf/kept"));
    RememberedSources r;
    remember_source(r, "pulse", pc::kCardLine, "other.monitor");
    std::string error;
    EXPECT_FALSE(save_remembered_sources(dir.file("ostrevan/sources.conf"), r, &error));
    EXPECT_NE(error.find("sources.conf: "), std::string::npos) << error;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("ostrevan")))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"sources.conf"});
}

// A file that is a link (kept by a dotfile manager) is written through the link, to its
// target, and stays a link; a link whose target is not there yet makes it.
TEST(SourceChoices, ALinkIsWrittenThroughToItsTarget) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("dotfiles"));
    std::filesystem::create_directories(dir.file("config/ostrevan"));
    dir.write("dotfiles/sources.conf", "[pulse]\nline = old\n");
    std::filesystem::create_symlink("../../dotfiles/sources.conf",
                                    dir.file("config/ostrevan/sources.conf"));
    std::filesystem::create_symlink(dir.file("dotfiles/new.conf"), dir.file("config/new.conf"));
    RememberedSources r;
    remember_source(r, "pulse", pc::kCardLine, "other.monitor");
    for (const char* link : {"config/ostrevan/sources.conf", "config/new.conf"}) {
        std::string error;
        ASSERT_TRUE(save_remembered_sources(dir.file(link), r, &error)) << link << ": " << error;
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file(link))) << link;
        std::string complaint;
        EXPECT_EQ(load_remembered_sources(dir.file(link), &complaint).names, r.names) << link;
    }
    EXPECT_EQ(dir.read("dotfiles/sources.conf"), remembered_sources_text(r));
    EXPECT_EQ(dir.read("dotfiles/new.conf"), remembered_sources_text(r));
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.file("dotfiles")))
        ++files;
    EXPECT_EQ(files, 2);
}

std::vector<SourceInfo> two_outputs() {
    return {{"speakers.monitor", "monitor of Speakers", true, false},
            {"headset.monitor", "monitor of Headset", false, false},
            {"mic", "Microphone", false, true}};
}

TEST(SourceChoices, TheListSaysWhatRecordsEachSource) {
    struct Case {
        const char* line;
        const char* mic;
        std::vector<std::string> rows;
    } cases[] = {
        {"",
         "",
         {"  speakers.monitor  monitor of Speakers  line (default)",
          "  headset.monitor   monitor of Headset",
          "  mic               Microphone           microphone (default)"}},
        {"headset.monitor",
         "headset.monitor",
         {"  speakers.monitor  monitor of Speakers",
          "  headset.monitor   monitor of Headset   line (chosen), microphone (chosen)",
          "  mic               Microphone"}},
        {"gone.monitor",
         "",
         {"  speakers.monitor  monitor of Speakers", "  headset.monitor   monitor of Headset",
          "  mic               Microphone           microphone (default)",
          "  gone.monitor      (not there)          line (chosen)"}},
        {"gone",
         "gone",
         {"  speakers.monitor  monitor of Speakers", "  headset.monitor   monitor of Headset",
          "  mic               Microphone",
          "  gone              (not there)          line "
          "(chosen), microphone (chosen)"}},
    };
    for (const Case& c : cases) {
        std::string expected =
            "Sources of PulseAudio (the names --line-source and --mic-source take), and what "
            "records them:\n";
        for (const std::string& row : c.rows)
            expected += row + "\n";
        EXPECT_EQ(source_list_text("PulseAudio", two_outputs(), c.line, c.mic), expected)
            << c.line << " / " << c.mic;
    }
    // Names and descriptions come from any client of the server, a choice from the command
    // line: none of their control characters reaches the terminal.
    EXPECT_EQ(source_list_text("JACK", {{"evil:out\x1b[2J", "Evil\a\x1b]2;X\a", true, false}}, "",
                               "gone\n"),
              "Sources of JACK (the names --line-source and --mic-source take), and what records "
              "them:\n"
              "  evil:out?[2J  Evil??]2;X?  line (default)\n"
              "  gone?         (not there)  microphone (chosen)\n");
    // A server's descriptions in the user's language line up as the terminal shows them.
    EXPECT_EQ(source_list_text(
                  "PulseAudio",
                  {{"st\xc3\xa9r\xc3\xa9o.monitor", "Monitor of St\xc3\xa9r\xc3\xa9o", true, false},
                   {"usb.monitor", "Monitor of USB 1234", false, true}},
                  "", ""),
              "Sources of PulseAudio (the names --line-source and --mic-source take), and what "
              "records them:\n"
              "  st\xc3\xa9r\xc3\xa9o.monitor  Monitor of St\xc3\xa9r\xc3\xa9o    line (default)\n"
              "  usb.monitor     Monitor of USB 1234  microphone (default)\n");
    EXPECT_EQ(source_list_text("JACK", {}, "", ""),
              "Sources of JACK (the names --line-source and --mic-source take), and what records "
              "them:\n  (none)\n");
}

// The round: the default, then every source but the one the default records; a name that
// is not there (or none) starts at the default.
TEST(SourceChoices, TabGoesRoundTheSourcesWithTheDefaultFirst) {
    const std::vector<SourceInfo> list = two_outputs();
    struct Case {
        pc::CardInput input;
        const char* current;
        int direction;
        int next;
    } cases[] = {
        {pc::kCardLine, "", 1, 1},  // the default records speakers: headset next
        {pc::kCardLine, "headset.monitor", 1, 2},
        {pc::kCardLine, "mic", 1, -1},
        {pc::kCardLine, "", -1, 2},
        {pc::kCardLine, "headset.monitor", -1, -1},
        {pc::kCardLine, "gone.monitor", 1, 1},
        {pc::kCardLine, "speakers.monitor", 1, 1},  // chosen by name: it stays in the round
        {pc::kCardMicrophone, "", 1, 0},
        {pc::kCardMicrophone, "headset.monitor", 1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(step_source(list, c.input, c.current, c.direction), c.next)
            << c.input << " " << c.current << " " << c.direction;
    // Two sources the default records (both of JACK's capture ports): each stays in the round.
    const std::vector<SourceInfo> jack = {{"system:capture_1", "", false, true},
                                          {"system:capture_2", "", false, true}};
    EXPECT_EQ(step_source(jack, pc::kCardMicrophone, "", 1), 0);
    EXPECT_EQ(step_source({}, pc::kCardLine, "", 1), -1);
}

}  // namespace
