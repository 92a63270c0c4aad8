// The command line of a real run belongs to the host: the programs take no arguments.  The
// host answers --help and --version itself, before the emulated PC starts, and refuses any
// other argument (status 2, with a hint to --help).  Every text starts with the program's
// name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/key_list.h"

constexpr int kBadHostOptionStatus = 2;

// Which program runs: graphics, the analyzer (a VGA graphics screen, keys of its own, the
// recording); text, the setup program (an 80 x 25 text screen).  The help text tells that
// program's keys, variables and files, and the faces show the two differently.
enum class ProgramKind : uint8_t { graphics, text };

struct HostOptionsAnswer {
    bool run = true;  // no option: the program starts
    int status = 0;   // otherwise the process ends at once with this status
    std::string out;  // for standard output (--help, --version)
    std::string err;  // for standard error (a refused argument)
};

// What the host does with the arguments argv[1] to argv[argc - 1]; the first argument that
// is not an answerable option decides.
HostOptionsAnswer host_options_answer(ProgramKind kind, const char* program_name, int argc,
                                      const char* const* argv);

// The same, with the texts written out: true when the program is to start, else false with
// *status the process's exit status.
bool host_options_let_run(ProgramKind kind, const char* program_name, int argc,
                          const char* const* argv, int* status);

// "1.2": the version of the programs and their package.
const char* host_version();

// The analyzer's sound files: --play FILE (or --play=FILE) feeds FILE into the line input
// instead of the sound server, once or, with --loop, again and again; --record FILE (or
// --record=FILE) writes what the card records to FILE as a WAV file.  Empty: not given.
struct SoundFileOptions {
    std::string play;
    bool loop = false;
    std::string record;
};
// The options as host_options_answer accepted them (the last one given counts).
SoundFileOptions sound_file_options(int argc, const char* const* argv);
// What the analyzer records from: --line-source NAME and --mic-source NAME choose the
// sources of the line and microphone inputs for the run (empty: not given); --list-sources
// lists the sources instead of running.
struct SourceOptions {
    std::string line;
    std::string mic;
    bool list = false;
};
// --play, --record, --video, --fps, --scale, --keys, --picture, --line-source, --mic-source:
// the next argument is the option's value, not an option.
bool host_option_takes_file(const char* arg);

// The video of --video OUT: its file, its pictures a second and their scale (of the 672 x
// 512 frame), FFV1 in .mkv, and the keys of a render (--keys) in time order.
constexpr int kLowestFps = 24, kHighestFps = 60, kLargestScale = 4;
struct VideoOptions {
    std::string path;
    int fps = 60;
    int scale = 2;
    bool lossless = false;
    std::vector<TimedKey> keys;
};

// Everything the analyzer's command line sets, as host_options_answer accepted it (the last
// one given counts).  face: the face --window or --terminal asks for ("window",
// "terminal"), empty for the automatic choice; picture: the kind --picture KIND (or
// --picture=KIND) names: symbols, sixel or kitty, empty when not given.
struct HostOptions {
    std::string face;
    std::string picture;
    SoundFileOptions files;
    VideoOptions video;
    SourceOptions sources;
};
HostOptions host_options(int argc, const char* const* argv);
