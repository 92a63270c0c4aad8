// Test options of the emulated machine, taken from the environment of a real run so that
// tests of the real binaries can change the machine (never the programs' settings).
//   OSTREVAN_PC_NO_CARD=0 or 1       1: no sound card in the machine
//   OSTREVAN_PC_DSP_NOISE=0 to 255   the DSP presents that many other bytes before 0xAA
// An empty value counts as unset.  Any other value is refused with a message that names the
// variable and its range, and the program does not start: status 2.
#pragma once

#include <string>

#include "pc/pc.h"

constexpr int kBadMachineOptionStatus = 2;

// The configuration with the options that lookup (getenv's shape) finds; false, with
// config untouched and error the message "PROGRAM: ..." (no newline), for a refused value.
bool machine_config_from(const char* (*lookup)(const char* name), const char* program_name,
                         pc::MachineConfig* config, std::string* error);
// From the process's environment; a refused value is reported on standard error.
bool machine_config_from_environment(const char* program_name, pc::MachineConfig* config);

// The card's jumpers as the settings name them: the DMA channel and interrupt line of a
// valid CONFIG.OSC in the current folder (the setup program's answers), so that the card
// answers where the programs look for it.  Where the file is missing, is corrupted or names
// a channel or line the card cannot be set to (above 3, above 7), they stay as they are;
// its I/O base stays where the card is.  Read as the machine's DOS reads it: a regular file
// only.
void card_wiring_from_config_file(pc::MachineConfig* config);
