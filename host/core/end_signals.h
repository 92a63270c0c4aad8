// The signals that end a program: SIGINT, SIGTERM, SIGHUP and SIGQUIT.  They are blocked in
// every thread from the start of a run (so that every thread a library starts later keeps
// them blocked) and taken by one thread of their own, which wakes the face's wait so that
// the program is asked to end at once (pc::request_break with 128 + the signal, its exit
// sequence undoes what it set up); the program's thread is interrupted too (SIGURG, ignored
// otherwise), so that a system call it blocks in returns.  A second ending signal before the
// program has ended gives back what the face took (its abandon call) and ends the process with 128
// + the signal at once.  This is the only place that takes them.
//
// The signals that would stop or end the process behind the program's back are ignored for
// the run: SIGPIPE (a closed pipe or terminal is a failed write), SIGXFSZ (a file-size limit
// makes a write short, which the writer reports) and SIGTSTP (a suspended program would
// leave its terminal raw under the shell).
#pragma once

// Blocks and takes the signals until end_signals_stop; wake and abandon (either may be
// null) are called on the signal thread.
void end_signals_start(void (*wake)(), void (*abandon)());
// The signal taken since the last call, 0 when none.
int end_signals_take();
// Whether an ending signal has come in this run.
bool end_signal_came();
// Ends the signal thread; the signals' mask and handlers are as before end_signals_start.
void end_signals_stop();
