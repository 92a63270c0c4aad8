// What a sound server's client keeps of its stream and of the server's sources, for the
// program's thread: the client's threads write it under the client's lock, the calls below
// read and ask under the same lock.  Each server's driver (pulse, PipeWire, JACK) holds one
// and answers its driver's status, list, take_changes, pause and close through these.
#pragma once

#include <string>

#include "host/audio/source_driver.h"

struct ServerStream {
    // Takes the client's lock: false (nothing taken) while the client has no loop yet.
    bool (*lock)() = nullptr;
    void (*unlock)() = nullptr;

    bool server = false;
    bool no_server = false;
    // What the program asked for.
    bool want_stream = false;
    pc::CardInput input = pc::kCardLine;
    std::string device{};
    int card_rate = 0;
    // The stream's state.
    bool recording = false;
    bool failed = false;
    std::string error{};
    bool label_known = false;
    std::string label{};
    bool paused = false;
    // The server's sources, and what changed since the program's thread looked.
    SourceList sources{};
    SourceChanges changes{};
};

// Whether the stream records a default (and so follows it).
bool follows_default(const ServerStream& s);

// The stream's state and the sources, copied under the lock.
StreamStatus server_stream_status(ServerStream& s);
void server_stream_list(ServerStream& s, SourceList* list);
SourceChanges server_stream_take_changes(ServerStream& s);

// What open asks for, set under the lock already taken: the stream's state starts afresh.
void server_stream_want(ServerStream& s, pc::CardInput input, const std::string& device,
                        int card_rate);
// The stream asked for failed (why), or ended.
void server_stream_fail(ServerStream& s, const std::string& why);

// Pauses or lets go on: apply (under the lock, only when it changes and the client runs)
// tells the server.
void server_stream_pause(ServerStream& s, bool paused, void (*apply)(bool paused));
// Ends the stream: drop (under the lock) gives back the server's side of it.
void server_stream_close(ServerStream& s, void (*drop)());
