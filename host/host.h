// What a program's main hands over to: the host linked into the executable wires the
// emulated PC to real parts and runs the program's entry on it.
#pragma once

// Runs entry on a freshly reset machine and returns the program's exit status.  The
// command line is the host's (host/core/options.h), never passed on: the programs
// take no arguments.
int host_run(const char* program_name, void (*entry)(), int argc, char** argv);
