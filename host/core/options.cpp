#include "host/core/options.h"

#include <cstdio>
#include <cstring>
#include <vector>

#ifndef OSTREVAN_VERSION
#error "OSTREVAN_VERSION names the version of the programs (set by the build)"
#endif

namespace {

// The analyzer's host: what it is and its options, one line each; the rest (keys, files,
// recording, environment, exit status) is in the manual page and docs/.
constexpr const char* kDesktopHelp =
    R"(Usage: %1$s [OPTION]...
The analyzer of Ostrevan: spectrum and waveform of what the sound card records.

Options:
  --terminal          show it in this terminal, also where a display is
  --window            show it in a window only (without a display: status 1)
  --picture KIND      in the terminal: symbols, sixel or kitty
  --play FILE         the line input plays the sound file FILE
  --loop              with --play: the file starts again at its end
  --record FILE.wav   write what the card records to the new WAV file FILE.wav
  --video OUT         write its pictures and sound to the new video file OUT
  --fps N             with --video: N pictures a second, 24 to 60 (60)
  --scale N           with --video: the picture N times its size, 1 to 4 (2)
  --lossless          with --video: FFV1 and FLAC in .mkv, every picture exact
  --keys LIST         with --play and --video: keys pressed at times of the file
  --line-source NAME  the line input records the source NAME for this run
  --mic-source NAME   the same for the microphone input
  --list-sources      print the sources of the first sound system that answers
  --help              print the help and exit
  --version           print the version and exit

Keys, files, recording, environment, exit status: man %1$s, docs/usage.md.
)";

// The setup program's host: the terminal.
constexpr const char* kTerminalHelp =
    R"(Usage: %1$s [--help | --version]
The setup program of Ostrevan: writes the analyzer's settings to CONFIG.OSC.

Options:
  --help              print the help and exit
  --version           print the version and exit

Keys, files, environment, exit status: man %1$s, docs/usage.md.
)";

std::string with_name(const char* text, const char* program_name) {
    std::string out;
    for (const char* p = text; *p != 0; ++p) {
        if (std::strncmp(p, "%1$s", 4) == 0) {
            out += program_name;
            p += 3;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

const char* host_version() {
    return OSTREVAN_VERSION;
}

namespace {

// The options with a value, given as "--play FILE" or "--play=FILE", and what the value is.
struct ValueOption {
    const char* name;
    const char* value;
};
constexpr ValueOption kValueOptions[] = {
    {"--play", "a file name"},
    {"--record", "a file name"},
    {"--video", "a file name"},
    {"--fps", "a number"},
    {"--scale", "a number"},
    {"--keys", "a list of keys"},
    {"--picture", "a picture kind"},
    {"--line-source", "a source's name (--list-sources lists them)"},
    {"--mic-source", "a source's name (--list-sources lists them)"},
};

const ValueOption* value_option(const std::string& name) {
    for (const ValueOption& o : kValueOptions) {
        if (name == o.name)
            return &o;
    }
    return nullptr;
}

// "--fps=30": the option "--fps" and its value "30"; false for no such form.
bool joined_value(const std::string& arg, std::string* name, std::string* value) {
    const size_t equals = arg.find('=');
    if (equals == std::string::npos || value_option(arg.substr(0, equals)) == nullptr)
        return false;
    *name = arg.substr(0, equals);
    *value = arg.substr(equals + 1);
    return true;
}

// The analyzer's host options that the core and the faces read: where it shows, the sound
// files, the video.  How many arguments the one at argv[i] takes up, 0 when it is none.
int desktop_run_option(int argc, const char* const* argv, int i) {
    const std::string arg = argv[i];
    std::string name, value;
    if (arg == "--terminal" || arg == "--window" || arg == "--loop" || arg == "--lossless" ||
        arg == "--list-sources" || joined_value(arg, &name, &value))
        return 1;
    if (value_option(arg) != nullptr && i + 1 < argc)
        return 2;
    return 0;
}

// Each option given, with its value, in order.
template <typename Visit>
void each_option(int argc, const char* const* argv, Visit visit) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string name, value;
        if (joined_value(arg, &name, &value))
            visit(name, value);
        else if (value_option(arg) != nullptr && i + 1 < argc)
            visit(arg, std::string(argv[++i]));
        else
            visit(arg, std::string());
    }
}

// A whole number from low to high, or -1.
int whole_number(const std::string& text, int low, int high) {
    if (text.empty() || text.size() > 3)
        return -1;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n >= low && n <= high ? n : -1;
}

std::string number_fault(const std::string& name, const std::string& value, int low, int high) {
    if (whole_number(value, low, high) >= 0)
        return "";
    return "option '" + name + "' takes a whole number from " + std::to_string(low) + " to " +
           std::to_string(high) + ", not '" + value + "'";
}

// What is wrong with run options that are all known, empty when nothing is.
std::string run_options_fault(int argc, const char* const* argv) {
    std::string wrong;
    const char* video_only = nullptr;  // an option that goes with --video
    bool keys = false;
    bool terminal = false, window = false;
    int videos = 0;
    each_option(argc, argv, [&](const std::string& name, const std::string& value) {
        if (!wrong.empty())
            return;
        const ValueOption* o = value_option(name);
        if (o != nullptr && value.empty())
            wrong = "option '" + name + "' needs " + o->value;
        else if (name == "--fps")
            wrong = number_fault(name, value, kLowestFps, kHighestFps);
        else if (name == "--scale")
            wrong = number_fault(name, value, 1, kLargestScale);
        else if (name == "--keys") {
            std::vector<TimedKey> list;
            std::string error;
            if (!parse_key_list(value, &list, &error))
                wrong = "option '--keys': " + error;
            keys = true;
        } else if (name == "--picture" && value != "symbols" && value != "sixel" &&
                   value != "kitty")
            wrong = "option '--picture': unknown picture kind \"" + value +
                    "\" (symbols, sixel or kitty)";
        else if (name == "--video" && ++videos == 2)
            wrong = "option '--video' is given twice: a run writes one video file";
        terminal = terminal || name == "--terminal";
        window = window || name == "--window";
        if (wrong.empty() && terminal && window)
            wrong = "options '--terminal' and '--window' do not go together";
        if (video_only == nullptr &&
            (name == "--fps" || name == "--scale" || name == "--lossless" || name == "--keys"))
            video_only = o != nullptr ? o->name : "--lossless";
    });
    if (!wrong.empty())
        return wrong;
    const HostOptions o = host_options(argc, argv);
    if (o.files.loop && o.files.play.empty())
        return "option '--loop' goes with --play FILE";
    if (o.video.path.empty() && video_only != nullptr)
        return std::string("option '") + video_only + "' goes with --video OUT";
    if (keys && o.files.play.empty())
        return "option '--keys' goes with --video OUT and --play FILE";
    if (o.sources.list && (!o.face.empty() || !o.picture.empty() || !o.files.play.empty() ||
                           !o.files.record.empty() || !o.video.path.empty()))
        return "option '--list-sources' goes alone, or with --line-source and --mic-source";
    if (!o.video.path.empty() && !o.files.play.empty()) {
        if (o.files.loop)
            return "option '--loop' does not go with --video OUT and --play FILE: a render "
                   "ends when the file ends";
        if (!o.face.empty())
            return "option '--" + o.face +
                   "' does not go with --video OUT and --play FILE: a render shows nothing";
    }
    return "";
}

}  // namespace

bool host_option_takes_file(const char* arg) {
    return value_option(arg) != nullptr;
}

SoundFileOptions sound_file_options(int argc, const char* const* argv) {
    return host_options(argc, argv).files;
}

HostOptions host_options(int argc, const char* const* argv) {
    HostOptions o;
    std::string unused;
    each_option(argc, argv, [&](const std::string& name, const std::string& value) {
        if (name == "--loop")
            o.files.loop = true;
        else if (name == "--play")
            o.files.play = value;
        else if (name == "--record")
            o.files.record = value;
        else if (name == "--terminal")
            o.face = "terminal";
        else if (name == "--window")
            o.face = "window";
        else if (name == "--picture")
            o.picture = value;
        else if (name == "--video")
            o.video.path = value;
        else if (name == "--fps" && whole_number(value, kLowestFps, kHighestFps) > 0)
            o.video.fps = whole_number(value, kLowestFps, kHighestFps);
        else if (name == "--scale" && whole_number(value, 1, kLargestScale) > 0)
            o.video.scale = whole_number(value, 1, kLargestScale);
        else if (name == "--lossless")
            o.video.lossless = true;
        else if (name == "--line-source")
            o.sources.line = value;
        else if (name == "--mic-source")
            o.sources.mic = value;
        else if (name == "--list-sources")
            o.sources.list = true;
        else if (name == "--keys" && !parse_key_list(value, &o.video.keys, &unused))
            o.video.keys.clear();
    });
    return o;
}

HostOptionsAnswer host_options_answer(ProgramKind kind, const char* program_name, int argc,
                                      const char* const* argv) {
    HostOptionsAnswer a;
    const std::string name = program_name;
    int first = 1;
    while (kind == ProgramKind::graphics && first < argc) {
        int taken = desktop_run_option(argc, argv, first);
        if (taken == 0)
            break;
        first += taken;
    }
    if (argc <= first) {
        // Every argument is a run option: each needs its value, some go with others.
        const std::string wrong = run_options_fault(argc, argv);
        if (wrong.empty())
            return a;
        a.run = false;
        a.status = kBadHostOptionStatus;
        a.err = name + ": " + wrong + "\nTry '" + name + " --help'.\n";
        return a;
    }
    const std::string arg = argv[first];
    a.run = false;
    if (arg == "--help") {
        a.out =
            with_name(kind == ProgramKind::graphics ? kDesktopHelp : kTerminalHelp, program_name);
        return a;
    }
    if (arg == "--version") {
        a.out = std::string(program_name) + " (Ostrevan) " + host_version() + "\n";
        return a;
    }
    a.status = kBadHostOptionStatus;
    if (kind == ProgramKind::graphics && value_option(arg) != nullptr)
        a.err = name + ": option '" + arg + "' needs " + value_option(arg)->value + "\n";
    else if (arg.size() > 1 && arg[0] == '-')
        a.err = name + ": unknown option '" + arg + "'\n";
    else
        a.err = name + ": takes no arguments, not '" + arg + "'\n";
    a.err += "Try '" + name + " --help'.\n";
    return a;
}

bool host_options_let_run(ProgramKind kind, const char* program_name, int argc,
                          const char* const* argv, int* status) {
    HostOptionsAnswer a = host_options_answer(kind, program_name, argc, argv);
    if (a.run)
        return true;
    std::fputs(a.out.c_str(), stdout);
    std::fputs(a.err.c_str(), stderr);
    std::fflush(stdout);
    *status = a.status;
    return false;
}
