// The emulated PC that both programs run on.
//
// Programs reach the hardware only through this layer: physical memory addressed as
// segment:offset, the I/O port bus, the interrupt vector table, and the BIOS and DOS
// services called with a register set.  Devices (sound card, DMA and interrupt
// controllers, VGA) claim ports and memory windows and catch up with the clock whenever
// the program makes a platform call.  A host wires the machine to real parts (a window,
// the terminal, the sound server) or to a script in tests.
//
// This header gathers the topic headers beside it; a file may include just the ones it
// uses.
#pragma once

#include "pc/bios_calls.h"
#include "pc/bios_data.h"
#include "pc/clock.h"
#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/host_hooks.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/ports.h"
