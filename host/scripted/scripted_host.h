// The scripted host for tests: runs a program in-process on a virtual clock with keys and
// input given in advance, and keeps what it printed and the logs of the machine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pc/pc.h"

struct ScriptedKey {
    int64_t at_ns;  // virtual time from which the key is in the BIOS buffer
    uint16_t word;
};

struct ScriptedHost {
    pc::MachineConfig config;
    std::vector<ScriptedKey> keys;  // in time order
    // Break requests (as Ctrl-C or a signal would make them): at a virtual time, with the
    // exit status asked for.
    std::vector<std::pair<int64_t, int>> breaks;
    // Virtual time that passes at every non-waiting keyboard test (the work of one frame).
    int64_t poll_advance_ns = 1000000;
    // When set, asked at every non-waiting keyboard test for the time that passes there
    // instead (up to the next picture of a display, as a render's frames are paced).
    std::function<int64_t()> frame_period;
    // A run that waits for a key when none is left ends with kScriptEnded.
    int64_t give_up_after_ns = 60LL * 1000000000;
    // Called at every non-waiting keyboard test, after the clock moved on: a test looks at
    // the machine between frames here.
    std::function<void()> on_keyboard_test;

    // Filled by the run.
    std::string stdout_bytes;
    std::string stderr_bytes;
    int status = 0;
    bool script_ended = false;
    size_t next_key = 0;
    size_t next_break = 0;
};

constexpr int kScriptEnded = -1;

// Resets the machine with the host's configuration (virtual clock) and hooks, without
// running anything: for tests that drive procedures themselves.
void scripted_reset(ScriptedHost& host);
// Resets the machine and runs entry to its end; returns the exit status (kScriptEnded when
// the program waited for a key that the script does not have).
int scripted_run(ScriptedHost& host, void (*entry)());

// The text screen (B8000h, or B0000h in mode 7) as rows of characters, trailing blanks
// removed; `rows` rows of `columns` cells.
std::string text_screen_row(int row, int columns = 80);
