// A sound system the analyzer records through, as a driver of one small record (as a face
// is for the picture): its name, whether it answers, the list of its sources, a stream from
// one source into one of the card's inputs at the card's rate, paused or going on, closed,
// its status, and what changed since the program's thread last looked (a source came or
// went, the default it follows moved).  The recording core (host/core/recording.cpp) asks
// the drivers of kSourceTable in their order, follows the card with the one that answers,
// and names no driver itself; a sound system is one file of host/audio and one entry of the
// table (source_drivers.cpp).
//
// Each driver is a program-wide record behind these calls.  The program's thread calls
// them; a driver does its work in its own threads (the server's loop, the library's data
// thread) and feeds the card's ring from there.  No call waits for a stream to start or for
// a server to come: what it answers comes in later calls (list, status).  JACK's driver
// waits for answers, short ones: libjack asks and waits, so its client is opened and
// activated, and its ports connected and disconnected, from the program's thread, each a
// request that a running server answers at once.  No server is started when none runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/sound_card.h"

// What open records without a choice: the line input the monitor of the default output,
// the microphone the default source, each followed when the user changes it.
constexpr const char* kDefaultMonitor = "@DEFAULT_MONITOR@";
constexpr const char* kDefaultSource = "@DEFAULT_SOURCE@";

// One source a sound system offers.
struct SourceInfo {
    std::string name;           // what --line-source takes, as the system names it
    std::string description;    // what the title shows: "monitor of Speakers", "Microphone"
    bool default_line = false;  // what the line input records without a choice
    bool default_mic = false;   // what the microphone records without a choice
};

// The system's sources as the driver knows them: still asking (a server connecting), no
// answer (no server, or none that can record), or listed.
enum class SourceAnswer : uint8_t { asking, none, listed };
struct SourceList {
    SourceAnswer answer = SourceAnswer::asking;
    std::vector<SourceInfo> sources;
};

// What the program's thread sees of the stream.
struct StreamStatus {
    bool server = false;     // connected to a server (a device opened, for SDL)
    bool no_server = false;  // the last connection failed: nothing answered
    bool recording = false;  // the stream delivers samples
    bool failed = false;     // the stream could not start or ended; see error
    bool label_known = false;
    std::string label;  // what it records: "monitor of <output>", a source's description
    std::string error;  // the system's reason for the failure
    // The samples the newest period brought at the card's rate, where the system sets the
    // period's length (PipeWire natively, JACK); 0 before the first and for the others.
    size_t quantum = 0;
};

// What changed since the last call.
struct SourceChanges {
    bool sources = false;          // a source came or went (a quiet input tries again)
    bool default_changed = false;  // the default the open stream records moved
};

struct SourceDriver {
    const char* name = "";      // its section in the remembered choices: "pulse", "jack"
    const char* system = "";    // what the user is told: "PulseAudio", "JACK"
    const char* how = "";       // after a source's label: " through JACK" ("" for the first)
    bool how_in_title = false;  // the title says how as well
    // A sound server; otherwise (SDL's capture) it is asked only where no server has
    // answered in this run.
    bool server = true;

    // The program's name (the client's name the system shows).
    void (*set_program_name)(const char* program_name) = nullptr;
    // The samples one fragment brings at card_rate, where the driver asks for fragments of
    // its own length (the card keeps one whole); null where the system sets them (status).
    int (*fragment_frames)(int card_rate) = nullptr;
    // Connects first when there is no connection; then the sources as last told.
    void (*list)(SourceList* list) = nullptr;
    // Asks for a stream from device (a source's name, kDefaultMonitor or kDefaultSource)
    // into input at card_rate, replacing any stream there is.
    void (*open)(pc::CardInput input, const std::string& device, int card_rate) = nullptr;
    // Pauses the stream (nothing comes, its thread sleeps) or lets it go on; a stream opened
    // while paused starts paused.  Null: it cannot pause (it records on).
    void (*pause)(bool paused) = nullptr;
    // Ends the stream; the connection stays.
    void (*close)() = nullptr;
    // Ends the stream and the connection.
    void (*shutdown)() = nullptr;
    StreamStatus (*status)() = nullptr;
    SourceChanges (*take_changes)() = nullptr;
};

// The drivers in the order the recording asks them.
struct SourceTable {
    const SourceDriver* const* drivers;
    int count;
};
extern const SourceTable kSourceTable;
