// The CPU as the programs see it: the interrupt flag, the vector table, program handlers
// that vectors can hold, and the delivery of hardware interrupts.
#pragma once

#include <cstdint>

#include "pc/memory.h"

namespace pc {

void disable();  // clear the interrupt flag
void enable();   // set it
bool interrupts_enabled();

// A handler function of the program that a vector can hold.  register_handler gives it a
// far address in the program's code segment; a vector set to that address enters it.
using HandlerFn = void (*)(void* ctx);
FarPtr register_handler(HandlerFn fn, void* ctx);

// The vector table at 0000:0000 (four bytes per vector: offset, segment).
FarPtr get_vector(uint8_t number);
void set_vector(uint8_t number, FarPtr target);
// The address every vector holds after power-on: the BIOS's own routine.
FarPtr bios_default_vector(uint8_t number);

// The interrupt controller reports the vector of the highest pending unmasked line (and
// takes it into service), or -1.  The 8259 device installs this.
using InterruptAckFn = int (*)(void* ctx);
void set_interrupt_controller(InterruptAckFn ack, void* ctx);
// Non-specific end of interrupt for the BIOS's default hardware interrupt routine.
using DefaultEoiFn = void (*)(void* ctx, int vector);
void set_default_eoi(DefaultEoiFn eoi, void* ctx);
// Enter a vector as the hardware does (interrupt flag cleared meanwhile).
void call_vector(uint8_t number);

}  // namespace pc
