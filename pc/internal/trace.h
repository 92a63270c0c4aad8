// Diagnostics of the machine on standard error, one line each, starting "pc: ".
//
// A fixed-capacity table of the machine that overflows is a fault of the machine's
// wiring: table_full stops a debug build at an assertion and traces the overflow in any
// other build.  Accesses the machine ignores by design (an unknown DSP command, a port
// nobody claimed) are traced only when OSTREVAN_PC_TRACE=1 is set; tracing never changes
// what the machine does or logs.
#pragma once

namespace pc::core {

// Whether OSTREVAN_PC_TRACE=1 was set when the machine first asked.
bool trace_enabled();
// One line "pc: <text>" on standard error.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The table what, of capacity entries, could not take one more.
void table_full(const char* what, int capacity);

}  // namespace pc::core
