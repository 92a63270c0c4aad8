// What the program's thread sees of a sound server's recording stream, whichever client
// library records it.
#pragma once

#include <cstddef>
#include <string>

struct StreamStatus {
    bool server = false;     // connected to a server
    bool no_server = false;  // the last connection failed: no server answered
    bool recording = false;  // the stream delivers samples
    bool failed = false;     // the stream could not start or ended; see error
    bool label_known = false;
    std::string label;  // "monitor of <output>" or the source's description
    std::string error;  // the server's reason for the failure
    // The samples the newest quantum brought at the card's rate, where the server sets the
    // size of a quantum (PipeWire natively); 0 before the first and for pulse streams.
    size_t quantum = 0;
};
