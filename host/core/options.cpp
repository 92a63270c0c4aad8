#include "host/core/options.h"

#include <cstdio>
#include <cstring>

#ifndef OSTREVAN_VERSION
#error "OSTREVAN_VERSION names the version of the programs (set by the build)"
#endif

namespace {

// The analyzer's host: the window, its keys, the recording.
constexpr const char* kDesktopHelp =
    R"(Usage: %1$s [--terminal | --window] [--picture=KIND] [--play FILE [--loop]]
         [--record FILE.wav] | --help | --version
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

Exit status: 0 after Esc or a break; 1 when the card does not answer, its
memory cannot be had or there is no display; 2 without CONFIG.OSC or for a
refused option; 4 for a corrupted CONFIG.OSC; 128 + N after signal N.

Options:
  --terminal     show the analyzer in this terminal, also where a display is
  --window       show it in a window only (without a display: status 1)
  --picture=KIND in the terminal: symbols (block characters in colour), sixel
                 or kitty (pixels); by default the best the terminal offers
  --play FILE    the line input plays the sound file FILE (WAV, FLAC, Ogg and
                 the other formats of libsndfile) in real time while the card
                 records it, mixed to mono at the card's rate, then is silent
  --loop         with --play: the file starts again at its end
  --record FILE.wav
                 write what the card records (the selected input, at the
                 card's rate, unsigned 8-bit mono) to the new WAV file
                 FILE.wav until the analyzer ends; an existing file is kept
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

bool host_option_takes_file(const char* arg) {
    return std::strcmp(arg, "--play") == 0 || std::strcmp(arg, "--record") == 0;
}

namespace {

// The analyzer's host options that the hosts read themselves: where it shows (the terminal
// host), the sound files (the audio module).  How many arguments the one at argv[i] takes
// up, 0 when it is none of them.
int desktop_run_option(int argc, const char* const* argv, int i) {
    const std::string arg = argv[i];
    if (arg == "--terminal" || arg == "--window" || arg.rfind("--picture=", 0) == 0 ||
        arg == "--loop" || arg.rfind("--play=", 0) == 0 || arg.rfind("--record=", 0) == 0)
        return 1;
    if (host_option_takes_file(argv[i]) && i + 1 < argc)
        return 2;
    return 0;
}

}  // namespace

SoundFileOptions sound_file_options(int argc, const char* const* argv) {
    SoundFileOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--loop")
            o.loop = true;
        else if (arg.rfind("--play=", 0) == 0)
            o.play = arg.substr(7);
        else if (arg.rfind("--record=", 0) == 0)
            o.record = arg.substr(9);
        else if (arg == "--play" && i + 1 < argc)
            o.play = argv[++i];
        else if (arg == "--record" && i + 1 < argc)
            o.record = argv[++i];
    }
    return o;
}

HostOptions host_options(int argc, const char* const* argv) {
    HostOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (host_option_takes_file(argv[i]))
            ++i;  // a sound file's name
        else if (arg == "--terminal")
            o.face = "terminal";
        else if (arg == "--window")
            o.face = "window";
        else if (arg.rfind("--picture=", 0) == 0)
            o.picture = arg.substr(10);
    }
    o.files = sound_file_options(argc, argv);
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
        // Every argument is a run option: each sound file needs its name, --loop its file.
        std::string wrong;
        for (int i = 1; i < argc && wrong.empty(); ++i) {
            const std::string arg = argv[i];
            if (arg == "--play=" || arg == "--record=")
                wrong = "option '" + arg.substr(0, arg.size() - 1) + "' needs a file name";
            else if (host_option_takes_file(argv[i]) && argv[++i][0] == 0)
                wrong = "option '" + arg + "' needs a file name";
        }
        SoundFileOptions files = sound_file_options(argc, argv);
        if (wrong.empty() && files.loop && files.play.empty())
            wrong = "option '--loop' goes with --play FILE";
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
    if (kind == ProgramKind::graphics && host_option_takes_file(arg.c_str()))
        a.err = name + ": option '" + arg + "' needs a file name\n";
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
