// DOS services (int 21h) and the C run-time pieces the programs use on top of them:
// files by bare name, standard streams, exit, far heap, delay, keyboard and break.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "pc/memory.h"

namespace pc {

constexpr uint16_t kStdout = 1;
constexpr uint16_t kStderr = 2;

// int 21h AH=3Dh/3Ch/3Fh/40h/3Eh through a transfer area in emulated memory.  The name
// is a bare file name in the current directory, of a regular file (anything else is access
// denied).  Results: a handle, or -1 with the DOS error code in *error (2 not found, 4 too
// many open files, 5 access denied, 6 bad handle; the close of the file replaced at close
// also 29 write fault and 39 disk full, MachineConfig::replaced_at_close).
int dos_open(const char* name, uint8_t mode,
             uint16_t* error = nullptr);  // mode 0 read, 1 write, 2 both
int dos_create(const char* name, uint16_t attributes, uint16_t* error = nullptr);
// Bytes read or written, or -1 with the error.  A full disk stores short with no error.
int dos_read(int handle, void* buffer, uint16_t count, uint16_t* error = nullptr);
int dos_write(int handle, const void* buffer, uint16_t count, uint16_t* error = nullptr);
bool dos_close(int handle, uint16_t* error = nullptr);

// Ends the program with a status (int 21h AH=4Ch).  Standard output is flushed first.
[[noreturn]] void dos_exit(uint8_t status);

// Standard output and standard error as text streams: each "\n" goes out as CR LF.
// Standard output is buffered until a flush or the exit, standard error is not.
void std_write(uint16_t handle, const char* text);
void std_printf(uint16_t handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
void std_flush();

// The far heap: blocks inside the 1 MB space, handed out as real segment:offset pointers.
// A null pointer when the block cannot be had.
FarPtr far_malloc(uint32_t bytes);
void far_free(FarPtr block);
uint32_t far_heap_free_bytes();

// Millisecond wait: devices go on running, the host keeps its window alive.
void delay_ms(uint32_t ms);

// Keyboard: int 16h AH=00h (wait, key word), AH=01h (test); int 21h AH=0Bh (status) and
// AH=07h (unechoed character input).  The host pushes key words into the BIOS buffer.
uint16_t bios_read_key();
bool bios_key_waiting();
bool dos_key_waiting();
uint8_t dos_read_char();
bool push_key(uint16_t key_word);  // false when the 15-key buffer is full
// Whether the BIOS buffer holds a key, for the host: no call, no poll, no time passes.
bool key_buffered();
// Whether it holds 15 keys and takes no more (push_key fails), the same way.
bool key_buffer_full();
// Whether the program waits for a key (int 16h AH=00h, int 21h AH=07h), for the host's idle:
// nothing but a key takes such a program on, so the host may sleep longer than its devices'
// next event (they catch up when it wakes).
bool waiting_for_key();

// A break request from the host (Ctrl-C, Ctrl-Break, the window closed, a signal).  The
// next keyboard test, keyboard read or wait enters vector 23h; a program that has not
// hooked it is ended by DOS with exit_status.  break_exit_status tells a program's own
// handler the status the host asked for (0, or 128 + a signal number).
void request_break(int exit_status);
// Whether a break request waits for the next keyboard call or wait.
bool break_requested();
int break_exit_status();

}  // namespace pc
