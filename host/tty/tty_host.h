// The analyzer's host in a terminal: the emulated screen drawn as terminal cells or pixels
// (tty_picture), the terminal's keys as BIOS key words, the card's inputs recorded as the
// window host records them.  The host options on the command line choose it; the program
// never sees them.
#pragma once

#include <cstdint>

enum class HostChoice : uint8_t { automatic, terminal, window };

// --terminal: always the terminal; --window: never; otherwise the terminal when no display
// can be opened and standard input and output are a terminal.  The last one given counts.
HostChoice host_choice(int argc, char** argv);
// Standard input and output are both a terminal.
bool terminal_usable();

// Runs entry on a freshly reset machine shown in the terminal; the program's exit status.
// --picture=symbols, sixel or kitty chooses how the picture is drawn (else the terminal
// is asked what it can show).  Without a terminal, on one whose type is unknown, or with
// an unknown picture kind, nothing runs: a message says why, status 2.
int tty_host_run(const char* program_name, void (*entry)(), int argc, char** argv);
