#include "host/core/options.h"

#include <cstdio>
#include <cstring>
#include <vector>

#ifndef OSTREVAN_VERSION
#error "OSTREVAN_VERSION names the version of the programs (set by the build)"
#endif

namespace {

// The analyzer's host: the window, its keys, the recording.
constexpr const char* kDesktopHelp =
    R"(Usage: %1$s [--terminal | --window] [--picture=KIND] [--play FILE [--loop]]
         [--record FILE.wav] [--video OUT [--fps N] [--scale N] [--lossless]
         [--keys LIST]] | --help | --version
The analyzer of Ostrevan: records the selected input of its emulated sound
card (microphone, CD or line) and shows the spectrum as bars and the waveform
as a trace in a 640 x 480 window, or in the terminal when no display can be
opened (over SSH, on a console).  Its own keys are on its help page (h); Esc
ends it.

Files, read from and written to the current folder:
  CONFIG.OSC     the settings that the setup program kelmid writes (the
                 messages call it KELMID.EXE); without a valid one %1$s ends
  hlp_eng.dat    the help pages, in the language of the settings
  hlp_ita.dat
  %1$s-YYYYMMDD-HHMMSS.png
                 the screenshots
The launcher ostrevan runs %1$s in $XDG_DATA_HOME/ostrevan with the
installed help pages, and kelmid there first when it has no CONFIG.OSC.

Keys of the window, never seen by the analyzer:
  Alt+Enter      full screen on and off
  PrintScreen    save the screen as a PNG file in the current folder (also
                 Alt+S)
  Ctrl-C         end the analyzer as Esc does (also Ctrl-Break, or closing
                 the window)

Recording, through the sound server (PulseAudio, or PipeWire through its pulse
server or, where that does not run, its own library): the line input records
what the computer plays (the default output's monitor), the microphone the
default source, both following the defaults; CD records a built-in test
signal, and so does the line input where no sound server answers.  The
window's title names what the selected input records.
With --play the line input carries a sound file instead; with --record what
the card records goes to a WAV file as well.

Video: --play FILE --video OUT renders FILE to the video file OUT, without a
window or sound server, as fast as the computer allows: one picture per frame
of a display at --fps, each the picture the analyzer shows at that moment of
the file, with the file's own sound; it ends when the file ends.  Without
--play, --video OUT records what the analyzer shows while it runs, with the
card's sound, until it ends.  OUT's extension names the kind: .mp4 (H.264 +
AAC), .mkv (H.264 + Opus), .webm (VP9 + Opus).  An existing OUT is kept.

Environment:
  DISPLAY, WAYLAND_DISPLAY
                 the display to open the window on (X first when both are set)
  SDL_VIDEODRIVER
                 the video driver of SDL to use instead (x11, wayland)
  OSTREVAN_LINE_SOURCE, OSTREVAN_MIC_SOURCE
                 the sound server's source the line or microphone input
                 records (a name as `pactl list short sources` shows it; on
                 PipeWire without its pulse server a node's name)
  SDL_AUDIODRIVER
                 the audio driver of SDL to record with where no sound server
                 answers (alsa), when not the first that answers
  OSTREVAN_PC_NO_CARD=1
                 test option: the emulated machine has no sound card
  OSTREVAN_PC_DSP_NOISE=N
                 test option: after a reset the card's DSP presents N (0 to
                 255) other bytes before its ready byte

Exit status: 0 after Esc or a break (and at the end of a render); 1 when the
card does not answer, its memory cannot be had, there is no display or a
video's write failed; 2 without CONFIG.OSC or for a refused option; 4 for a
corrupted CONFIG.OSC; 128 + N after signal N.

Options:
  --terminal     show the analyzer in this terminal, also where a display is
  --window       show it in a window only (without a display: status 1)
  --picture=KIND in the terminal: symbols (block characters in colour), sixel
                 or kitty (pixels); by default the best the terminal offers
  --play FILE    the line input plays the sound file FILE (MP3, AAC, Opus,
                 Vorbis, FLAC, WAV, a video's sound and the other formats of
                 FFmpeg's libraries; libsndfile's without the video library)
                 in real time while the card records it, mixed to mono at the
                 card's rate, then is silent
  --loop         with --play: the file starts again at its end
  --record FILE.wav
                 write what the card records (the selected input, at the
                 card's rate, unsigned 8-bit mono) to the new WAV file
                 FILE.wav until the analyzer ends; an existing file is kept
  --video OUT    write the analyzer's pictures and sound to the new video
                 file OUT (.mp4, .mkv or .webm): with --play, a render of the
                 file; else what it shows while it runs
  --fps N        with --video: N pictures a second, 24 to 60 (60)
  --scale N      with --video: the picture N times its size, 1 to 4 (2: 1344
                 x 1024)
  --lossless     with --video: FFV1 and FLAC in .mkv, every picture exact
  --keys LIST    with --play and --video: keys pressed at times of the file,
                 TIME:KEY items separated by commas ("1.5:F2,4:e,6.25:t"),
                 TIME in seconds, KEY one of F1 to F8, Left, Right, a to z,
                 KP+, KP-, Esc
  --help         print the help and exit
  --version      print the version and exit
)";

// The setup program's host: the terminal.
constexpr const char* kTerminalHelp =
    R"(Usage: %1$s [--help | --version]
The setup program of Ostrevan: asks in the terminal for the message language,
the sound card's DMA channel, IRQ line and I/O base address (with detection)
and the sampling rate, and writes them to CONFIG.OSC in the current folder,
where the analyzer vantori reads them.  The analyzer's messages call this
program KELMID.EXE.

Each question's window names its keys: UP and DOWN (SPACE for the language)
change the value, ENTER takes the value shown, F1 looks for the card at the
usual I/O addresses, ESC leaves without saving.  It needs a terminal of at
least 80 x 25 (a smaller one shows a message until it is enlarged); it draws
on the terminal's alternate screen and gives the screen back when it ends.

Files: CONFIG.OSC in the current folder, replaced when the settings are saved.

Environment:
  TERM           the terminal's type, as terminfo knows it
  ESCDELAY       milliseconds after which a lone Esc counts as Esc (100)
  OSTREVAN_PC_NO_CARD=1
                 test option: the emulated machine has no sound card
  OSTREVAN_PC_DSP_NOISE=N
                 test option: after a reset the card's DSP presents N (0 to
                 255) other bytes before its ready byte

Exit status: 1 when it ends (also after saving); 2 without a usable terminal
or for a refused option; the run-time error's number when CONFIG.OSC cannot
be written; 128 + N after signal N.

Options:
  --help         print the help and exit
  --version      print the version and exit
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
    {"--play", "a file name"}, {"--record", "a file name"}, {"--video", "a file name"},
    {"--fps", "a number"},     {"--scale", "a number"},     {"--keys", "a list of keys"},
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
    if (arg == "--terminal" || arg == "--window" || arg.rfind("--picture=", 0) == 0 ||
        arg == "--loop" || arg == "--lossless" || joined_value(arg, &name, &value))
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
        }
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
        else if (name.rfind("--picture=", 0) == 0)
            o.picture = name.substr(10);
        else if (name == "--video")
            o.video.path = value;
        else if (name == "--fps" && whole_number(value, kLowestFps, kHighestFps) > 0)
            o.video.fps = whole_number(value, kLowestFps, kHighestFps);
        else if (name == "--scale" && whole_number(value, 1, kLargestScale) > 0)
            o.video.scale = whole_number(value, 1, kLargestScale);
        else if (name == "--lossless")
            o.video.lossless = true;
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
