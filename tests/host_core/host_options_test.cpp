// The hosts' own command line: --help and --version answered, anything else refused with a
// hint, all before the emulated PC starts; then the same through both real binaries.
#include "host/core/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_binary.h"

namespace {

HostOptionsAnswer answer(ProgramKind kind, const std::vector<const char*>& args) {
    std::vector<const char*> argv{"prog"};
    argv.insert(argv.end(), args.begin(), args.end());
    return host_options_answer(kind, "vantori", int(argv.size()), argv.data());
}

// The analyzer's run options args: they let it run when err is null, else they are refused
// with err (status 2, and the hint); what host_options makes of them either way.
HostOptions run_options(const std::vector<const char*>& args, const char* err,
                        const std::string& what) {
    HostOptionsAnswer a = answer(ProgramKind::graphics, args);
    EXPECT_EQ(a.run, err == nullptr) << what;
    if (err != nullptr) {
        EXPECT_EQ(a.status, 2) << what;
        EXPECT_EQ(a.err, "vantori: " + std::string(err) + "\nTry 'vantori --help'.\n") << what;
    }
    std::vector<const char*> argv{"prog"};
    argv.insert(argv.end(), args.begin(), args.end());
    return host_options(int(argv.size()), argv.data());
}

TEST(HostOptions, NoArgumentsLetTheProgramRun) {
    HostOptionsAnswer a = answer(ProgramKind::graphics, {});
    EXPECT_TRUE(a.run);
    EXPECT_EQ(a.out, "");
    EXPECT_EQ(a.err, "");
}

TEST(HostOptions, TheFirstArgumentDecides) {
    struct Case {
        std::vector<const char*> args;
        int status;
        const char* out_starts;  // nullptr: nothing on standard output
        const char* err;         // nullptr: nothing on standard error
    } cases[] = {
        {{"--help"}, 0, "Usage: vantori [OPTION]...\n", nullptr},
        {{"--version"}, 0, "vantori (Ostrevan) ", nullptr},
        {{"--version", "--bogus"}, 0, "vantori (Ostrevan) ", nullptr},
        {{"--help", "x"}, 0, "Usage: vantori", nullptr},
        {{"--bogus", "--help"},
         2,
         nullptr,
         "vantori: unknown option '--bogus'\nTry 'vantori --help'.\n"},
        {{"-h"}, 2, nullptr, "vantori: unknown option '-h'\nTry 'vantori --help'.\n"},
        {{"--help=all"},
         2,
         nullptr,
         "vantori: unknown option '--help=all'\nTry 'vantori --help'.\n"},
        {{"--Version"}, 2, nullptr, "vantori: unknown option '--Version'\nTry 'vantori --help'.\n"},
        {{"CONFIG.OSC"},
         2,
         nullptr,
         "vantori: takes no arguments, not 'CONFIG.OSC'\nTry 'vantori --help'.\n"},
        {{"-"}, 2, nullptr, "vantori: takes no arguments, not '-'\nTry 'vantori --help'.\n"},
        {{""}, 2, nullptr, "vantori: takes no arguments, not ''\nTry 'vantori --help'.\n"},
    };
    for (const Case& c : cases) {
        std::string what = c.args[0];
        HostOptionsAnswer a = answer(ProgramKind::graphics, c.args);
        EXPECT_FALSE(a.run) << what;
        EXPECT_EQ(a.status, c.status) << what;
        if (c.out_starts != nullptr)
            EXPECT_EQ(a.out.rfind(c.out_starts, 0), 0u) << what << ": " << a.out;
        else
            EXPECT_EQ(a.out, "") << what;
        EXPECT_EQ(a.err, c.err != nullptr ? c.err : "") << what;
    }
}

// The sound files are run options of the analyzer: taken with their names in either form,
// anywhere among the others, and refused when a name or --play is missing.
TEST(HostOptions, SoundFilesAreRunOptionsWithTheirNames) {
    struct Case {
        std::vector<const char*> args;
        const char* err;  // nullptr: the program runs
        const char* play;
        bool loop;
        const char* record;
    } cases[] = {
        {{"--play", "a.flac"}, nullptr, "a.flac", false, ""},
        {{"--loop", "--play=a b.ogg", "--terminal"}, nullptr, "a b.ogg", true, ""},
        {{"--record", "r.wav", "--play", "--help"}, nullptr, "--help", false, "r.wav"},
        {{"--window", "--record=r.wav"}, nullptr, "", false, "r.wav"},
        {{"--play"}, "vantori: option '--play' needs a file name\n", "", false, ""},
        {{"--terminal", "--record"},
         "vantori: option '--record' needs a file name\n",
         "",
         false,
         ""},
        {{"--record="}, "vantori: option '--record' needs a file name\n", "", false, ""},
        {{"--play", ""}, "vantori: option '--play' needs a file name\n", "", false, ""},
        {{"--loop"}, "vantori: option '--loop' goes with --play FILE\n", "", true, ""},
        {{"--play", "a.wav", "extra"},
         "vantori: takes no arguments, not 'extra'\n",
         "a.wav",
         false,
         ""},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const char* a : c.args)
            what += std::string(a) + " ";
        HostOptionsAnswer a = answer(ProgramKind::graphics, c.args);
        EXPECT_EQ(a.run, c.err == nullptr) << what;
        if (c.err != nullptr) {
            EXPECT_EQ(a.status, 2) << what;
            EXPECT_EQ(a.err, std::string(c.err) + "Try 'vantori --help'.\n") << what;
        }
        std::vector<const char*> argv{"prog"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SoundFileOptions o = sound_file_options(int(argv.size()), argv.data());
        EXPECT_EQ(o.play, c.play) << what;
        EXPECT_EQ(o.loop, c.loop) << what;
        EXPECT_EQ(o.record, c.record) << what;
    }
    // The setup program has none of them.
    EXPECT_EQ(answer(ProgramKind::text, {"--play", "a.wav"}).err,
              "vantori: unknown option '--play'\nTry 'vantori --help'.\n");
}

// The sources' options: a name each, the last one given counts, and the list goes alone.
TEST(HostOptions, SourceOptionsAndTheirFaults) {
    struct Case {
        std::vector<const char*> args;
        const char* err;  // nullptr: the program runs
        const char* line;
        const char* mic;
        bool list;
    } cases[] = {
        {{"--line-source", "a.monitor", "--mic-source=system:capture_1"},
         nullptr,
         "a.monitor",
         "system:capture_1",
         false},
        {{"--line-source", "a", "--terminal", "--line-source", "b c"}, nullptr, "b c", "", false},
        {{"--list-sources", "--mic-source", "m"}, nullptr, "", "m", true},
        {{"--line-source"},
         "option '--line-source' needs a source's name (--list-sources lists them)",
         "",
         "",
         false},
        {{"--mic-source="},
         "option '--mic-source' needs a source's name (--list-sources lists them)",
         "",
         "",
         false},
        {{"--list-sources", "--window"},
         "option '--list-sources' goes alone, or with --line-source and --mic-source",
         "",
         "",
         true},
        {{"--record", "r.wav", "--list-sources"},
         "option '--list-sources' goes alone, or with --line-source and --mic-source",
         "",
         "",
         true},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const char* a : c.args)
            what += std::string(a) + " ";
        const HostOptions o = run_options(c.args, c.err, what);
        EXPECT_EQ(o.sources.line, c.line) << what;
        EXPECT_EQ(o.sources.mic, c.mic) << what;
        EXPECT_EQ(o.sources.list, c.list) << what;
    }
    EXPECT_EQ(answer(ProgramKind::text, {"--list-sources"}).err,
              "vantori: unknown option '--list-sources'\nTry 'vantori --help'.\n");
}

// The video's options: their values, what they go with, and a key list's faults said
// where they are, all before anything starts.
TEST(HostOptions, VideoOptionsAndTheirFaults) {
    struct Case {
        std::vector<const char*> args;
        const char* err;  // nullptr: the program runs
        int fps, scale;
        size_t keys;
    } cases[] = {
        {{"--video", "o.mp4"}, nullptr, 60, 2, 0},
        {{"--play", "a.flac", "--video=o.mkv", "--fps", "24", "--scale=1", "--lossless", "--keys",
          "1.5:F2,4:e"},
         nullptr,
         24,
         1,
         2},
        {{"--video", "o.mp4", "--fps", "61"},
         "option '--fps' takes a whole number from 24 to 60, not '61'",
         60,
         2,
         0},
        {{"--video", "o.mp4", "--fps=2x"},
         "option '--fps' takes a whole number from 24 to 60, not '2x'",
         60,
         2,
         0},
        {{"--video", "o.mp4", "--scale", "0"},
         "option '--scale' takes a whole number from 1 to 4, not '0'",
         60,
         2,
         0},
        {{"--video"}, "option '--video' needs a file name", 60, 2, 0},
        {{"--video", "o.mp4", "--keys="}, "option '--keys' needs a list of keys", 60, 2, 0},
        {{"--fps", "30"}, "option '--fps' goes with --video OUT", 30, 2, 0},
        {{"--lossless"}, "option '--lossless' goes with --video OUT", 60, 2, 0},
        {{"--video", "o.mp4", "--keys", "1:h"},
         "option '--keys' goes with --video OUT and --play FILE",
         60,
         2,
         1},
        {{"--play", "a.wav", "--video", "o.mp4", "--keys", "1:F2,x"},
         "option '--keys': item 2 (at character 6) \"x\" has no ':' between its time and its "
         "key",
         60,
         2,
         0},
        {{"--play", "a.wav", "--loop", "--video", "o.mp4"},
         "option '--loop' does not go with --video OUT and --play FILE: a render ends when the "
         "file ends",
         60,
         2,
         0},
        {{"--play", "a.wav", "--video", "o.mp4", "--window"},
         "option '--window' does not go with --video OUT and --play FILE: a render shows "
         "nothing",
         60,
         2,
         0},
        {{"--play", "a.wav", "--video", "a.mp4", "--video=b.mp4"},
         "option '--video' is given twice: a run writes one video file",
         60,
         2,
         0},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const char* a : c.args)
            what += std::string(a) + " ";
        HostOptions o = run_options(c.args, c.err, what);
        EXPECT_EQ(o.video.fps, c.fps) << what;
        EXPECT_EQ(o.video.scale, c.scale) << what;
        EXPECT_EQ(o.video.keys.size(), c.keys) << what;
    }
}

// Where the analyzer shows: one face at most, and a picture kind of the terminal's, in either
// form of the options with a value, checked whichever face runs.
TEST(HostOptions, FaceAndPictureOptions) {
    struct Case {
        std::vector<const char*> args;
        const char* err;  // nullptr: the program runs
        const char* face;
        const char* picture;
    } cases[] = {
        {{"--terminal", "--picture", "sixel"}, nullptr, "terminal", "sixel"},
        {{"--picture=kitty"}, nullptr, "", "kitty"},
        {{"--picture", "symbols", "--window"}, nullptr, "window", "symbols"},
        {{"--terminal", "--window"},
         "options '--terminal' and '--window' do not go together",
         "window",
         ""},
        {{"--window", "--play", "a.wav", "--terminal"},
         "options '--terminal' and '--window' do not go together",
         "terminal",
         ""},
        {{"--window", "--picture=ascii"},
         "option '--picture': unknown picture kind \"ascii\" (symbols, sixel or kitty)",
         "window",
         "ascii"},
        {{"--play", "a.wav", "--video", "o.mp4", "--picture", "Sixel"},
         "option '--picture': unknown picture kind \"Sixel\" (symbols, sixel or kitty)",
         "",
         "Sixel"},
        {{"--picture"}, "option '--picture' needs a picture kind", "", ""},
        {{"--picture="}, "option '--picture' needs a picture kind", "", ""},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const char* a : c.args)
            what += std::string(a) + " ";
        HostOptions o = run_options(c.args, c.err, what);
        EXPECT_EQ(o.face, c.face) << what;
        EXPECT_EQ(o.picture, c.picture) << what;
    }
}

TEST(HostOptions, VersionIsTheProgramsVersion) {
    EXPECT_EQ(answer(ProgramKind::text, {"--version"}).out,
              std::string("vantori (Ostrevan) ") + host_version() + "\n");
    EXPECT_NE(std::string(host_version()), "");
}

// Each help fits a screen: the usage, a line of what the program is, its options one line
// each, and a last line that names where the rest is told.
TEST(HostOptions, HelpFitsAScreen) {
    struct Case {
        ProgramKind kind;
        std::vector<std::string> options;
    } cases[] = {
        {ProgramKind::graphics,
         {"--terminal", "--window", "--picture KIND", "--play FILE", "--loop", "--record FILE.wav",
          "--video OUT", "--fps N", "--scale N", "--lossless", "--keys LIST", "--help",
          "--version"}},
        {ProgramKind::text, {"--help", "--version"}},
    };
    for (const Case& c : cases) {
        const std::string text = answer(c.kind, {"--help"}).out;
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        EXPECT_EQ(start, text.size()) << "the text ends with a newline";
        EXPECT_LE(lines.size(), 24u) << text;
        for (const std::string& line : lines)
            EXPECT_LE(line.size(), 80u) << line;
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[0].rfind("Usage: vantori ", 0), 0u);
        EXPECT_EQ(lines[1].rfind("The ", 0), 0u) << lines[1];
        EXPECT_NE(lines.back().find("man vantori"), std::string::npos) << lines.back();
        EXPECT_NE(lines.back().find("docs/usage.md"), std::string::npos) << lines.back();
        for (const std::string& option : c.options) {
            bool found = false;
            for (const std::string& line : lines)
                found = found || line.rfind("  " + option + "  ", 0) == 0;
            EXPECT_TRUE(found) << option << " on a line of its own";
        }
    }
}

// The real binaries answer without starting anything: no window, no terminal, no file read
// or written, even with a machine option that would be refused.
TEST(HostOptions, BothProgramsAnswerBeforeTheMachineStarts) {
    for (const char* program : {"vantori", "kelmid"}) {
        const std::string name = program;
        TempDir dir;
        const std::vector<std::string> env{"DISPLAY", "WAYLAND_DISPLAY", "TERM",
                                           "OSTREVAN_PC_DSP_NOISE=999"};
        BinaryRun help = run_binary(binary_path(name), dir.path, {"--help"}, env);
        EXPECT_EQ(help.status, 0) << name << help.err;
        const std::string usage = name == "vantori" ? " [OPTION]...\n" : " [--help | --version]\n";
        EXPECT_EQ(help.out.rfind("Usage: " + name + usage, 0), 0u) << name;
        EXPECT_EQ(help.err, "") << name;

        BinaryRun version = run_binary(binary_path(name), dir.path, {"--version"}, env);
        EXPECT_EQ(version.status, 0) << name;
        EXPECT_EQ(version.out, name + " (Ostrevan) " + host_version() + "\n");
        EXPECT_EQ(version.err, "") << name;

        BinaryRun unknown = run_binary(binary_path(name), dir.path, {"--bogus"}, env);
        EXPECT_EQ(unknown.status, 2) << name;
        EXPECT_EQ(unknown.out, "") << name;
        EXPECT_EQ(unknown.err, name + ": unknown option '--bogus'\nTry '" + name + " --help'.\n");

        EXPECT_FALSE(dir.exists("CONFIG.OSC")) << name;

        // Without options the machine starts and refuses the test option, by name.
        BinaryRun plain = run_binary(binary_path(name), dir.path, {}, env);
        EXPECT_EQ(plain.status, 2) << name;
        EXPECT_EQ(plain.err.rfind(name + ": the test option OSTREVAN_PC_DSP_NOISE", 0), 0u)
            << name << ": " << plain.err;
    }
}

}  // namespace
