// What a sound server's client keeps of its stream and of the server's sources, for the
// program's thread: the client's threads write it under the client's lock, the calls below
// read and ask under the same lock.  Each server's driver (pulse, PipeWire, JACK) holds one
// and answers its driver's status, take_changes, pause and close through ServerCalls.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "host/audio/source_driver.h"

struct ServerStream {
    // The client's loop (or what it locks), null while it has none: then nothing is locked.
    void* loop = nullptr;
    void (*lock)(void* loop) = nullptr;
    void (*unlock)(void* loop) = nullptr;
    // The client's loop made and started (null when it cannot be), and stopped and freed.
    void* (*start_loop)() = nullptr;
    void (*end_loop)(void* loop) = nullptr;
    // The client's own part of the calls: what its threads raised looked at first (before
    // status, take_changes and close; may be null), the pause told to the server (under the
    // lock, only when it changes and the client runs), the stream given back (under the
    // lock).
    void (*refresh)() = nullptr;
    void (*apply_pause)(bool paused) = nullptr;
    void (*drop)() = nullptr;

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
    // Where the server sets the period: the frames of the newest one and their rate (from
    // the client's data thread).
    std::atomic<uint32_t> period{0};
    std::atomic<uint32_t> period_rate{0};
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

void server_stream_pause(ServerStream& s, bool paused);
void server_stream_close(ServerStream& s);

// The client's loop started when there is none, and locked; false (nothing locked, the
// stream failed with why) when it cannot start.  leave unlocks it.
bool server_stream_enter(ServerStream& s, const char* why);
void server_stream_leave(ServerStream& s);
// Ends the stream and the connection (drop_all, under the lock), then the loop.
void server_stream_end(ServerStream& s, void (*drop_all)());

// The driver's calls that go through its stream alone (the driver's ServerStream).
template <ServerStream& Stream>
struct ServerCalls {
    static StreamStatus status() { return server_stream_status(Stream); }
    static SourceChanges take_changes() { return server_stream_take_changes(Stream); }
    static void pause(bool paused) { server_stream_pause(Stream, paused); }
    static void close() { server_stream_close(Stream); }
};

// A server's driver record: the calls of ServerCalls filled in.
template <ServerStream& Stream>
constexpr SourceDriver server_driver(SourceDriver d) {
    d.pause = ServerCalls<Stream>::pause;
    d.close = ServerCalls<Stream>::close;
    d.status = ServerCalls<Stream>::status;
    d.take_changes = ServerCalls<Stream>::take_changes;
    return d;
}
