// The emulated PC that both programs run on.
//
// Programs reach the hardware only through this layer: physical memory addressed as
// segment:offset, the I/O port bus, the interrupt vector table, and the BIOS and DOS
// services called with a register set.  Devices (sound card, DMA and interrupt
// controllers, VGA) claim ports and memory windows and catch up with the clock whenever
// the program makes a platform call.  A host wires the machine to real parts (a window,
// the terminal, the sound server) or to a script in tests.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace pc {

// ---------------------------------------------------------------------------------------
// Far pointers and physical memory (1 MB).

struct FarPtr {
    uint16_t segment = 0;
    uint16_t offset = 0;
    // Physical address: segment x 16 + offset, wrapped at 1 MB as on a PC with A20 off.
    uint32_t linear() const { return ((uint32_t(segment) << 4) + offset) & 0xFFFFF; }
    bool is_null() const { return segment == 0 && offset == 0; }
    FarPtr operator+(uint16_t n) const { return FarPtr{segment, uint16_t(offset + n)}; }
    bool operator==(const FarPtr& o) const { return segment == o.segment && offset == o.offset; }
};

// The normalised far pointer of a physical address (offset 0 to 15).
FarPtr far_from_linear(uint32_t linear);

constexpr uint32_t kMemorySize = 0x100000;

// Devices take over a range of the address space (4 KB granularity): the VGA window at
// A0000h, text memory at B0000h/B8000h.  Ranges nobody owns are plain RAM.
using MemReadFn = uint8_t (*)(void* ctx, uint32_t linear);
using MemWriteFn = void (*)(void* ctx, uint32_t linear, uint8_t value);
void map_memory(uint32_t first, uint32_t last, MemReadFn read, MemWriteFn write, void* ctx);
void unmap_memory(uint32_t first, uint32_t last);

// Who answers for each 4 KB page of the address space (null functions: RAM).
struct MemoryPage {
    MemReadFn read = nullptr;
    MemWriteFn write = nullptr;
    void* ctx = nullptr;
};
namespace core {
extern MemoryPage g_memory_pages[kMemorySize >> 12];
extern uint8_t g_ram[kMemorySize];
}  // namespace core

// Byte access, inline because the programs draw a byte at a time.
inline uint8_t mem_read8(uint32_t linear) {
    linear &= 0xFFFFF;
    const MemoryPage& page = core::g_memory_pages[linear >> 12];
    if (page.read != nullptr)
        return page.read(page.ctx, linear);
    return core::g_ram[linear];
}
inline void mem_write8(uint32_t linear, uint8_t value) {
    linear &= 0xFFFFF;
    const MemoryPage& page = core::g_memory_pages[linear >> 12];
    if (page.write != nullptr) {
        page.write(page.ctx, linear, value);
    } else if (page.read == nullptr) {  // a range with a reader only is read-only
        core::g_ram[linear] = value;
    }
}
uint16_t mem_read16(uint32_t linear);  // little-endian
void mem_write16(uint32_t linear, uint16_t value);
// The RAM behind the address space, for devices (DMA) and tests.  Owned ranges are not
// reached through this.
uint8_t* ram();

inline uint8_t peekb(FarPtr p) {
    return mem_read8(p.linear());
}
inline void pokeb(FarPtr p, uint8_t v) {
    mem_write8(p.linear(), v);
}
inline uint16_t peek(FarPtr p) {
    return mem_read16(p.linear());
}
inline void poke(FarPtr p, uint16_t v) {
    mem_write16(p.linear(), v);
}

// ---------------------------------------------------------------------------------------
// I/O port bus.  An unclaimed port reads 0xFF and ignores writes.

using PortInFn = uint8_t (*)(void* ctx, uint16_t port);
using PortOutFn = void (*)(void* ctx, uint16_t port, uint8_t value);
void claim_ports(uint16_t first, uint16_t last, PortInFn in, PortOutFn out, void* ctx);
void release_ports(uint16_t first, uint16_t last);

uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);

struct PortLogEntry {
    uint32_t sequence;  // order of the access among all logged accesses
    char direction;     // 'I' for a read, 'O' for a write
    uint16_t port;
    uint8_t value;
    int64_t time_ns;
};
void set_port_log(bool on);  // switching on clears the log
const PortLogEntry* port_log(uint32_t* count);
void clear_port_log();

// ---------------------------------------------------------------------------------------
// Clock.  Wall time in real runs, a virtual clock in tests.

enum class ClockMode { wall, virtual_time };
int64_t now_ns();
// Virtual clock only: move time on.  Devices catch up at the next platform call.
void advance_clock(int64_t ns);

// Devices that run on their own (the sound card's recording, DMA) catch up to the current
// time at every platform call.
using CatchUpFn = void (*)(void* ctx, int64_t now_ns);
void add_device(CatchUpFn catch_up, void* ctx);
// Let every device catch up now and deliver pending interrupts if they are enabled.
// Every port access, BIOS or DOS call and delay does this.
void platform_sync();

// ---------------------------------------------------------------------------------------
// CPU: interrupt flag, vectors, hardware interrupts.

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

// ---------------------------------------------------------------------------------------
// BIOS and DOS calls with a register set.

constexpr uint16_t kCarryFlag = 0x0001;
constexpr uint16_t kZeroFlag = 0x0040;

struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0, flags = 0;

    uint8_t al() const { return uint8_t(ax); }
    uint8_t ah() const { return uint8_t(ax >> 8); }
    uint8_t bl() const { return uint8_t(bx); }
    uint8_t bh() const { return uint8_t(bx >> 8); }
    uint8_t cl() const { return uint8_t(cx); }
    uint8_t ch() const { return uint8_t(cx >> 8); }
    uint8_t dl() const { return uint8_t(dx); }
    uint8_t dh() const { return uint8_t(dx >> 8); }
    void set_al(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
    void set_ah(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
    void set_bl(uint8_t v) { bx = uint16_t((bx & 0xFF00) | v); }
    void set_bh(uint8_t v) { bx = uint16_t((bx & 0x00FF) | (v << 8)); }
    void set_cl(uint8_t v) { cx = uint16_t((cx & 0xFF00) | v); }
    void set_ch(uint8_t v) { cx = uint16_t((cx & 0x00FF) | (v << 8)); }
    void set_dl(uint8_t v) { dx = uint16_t((dx & 0xFF00) | v); }
    void set_dh(uint8_t v) { dx = uint16_t((dx & 0x00FF) | (v << 8)); }
    bool carry() const { return (flags & kCarryFlag) != 0; }
    bool zero() const { return (flags & kZeroFlag) != 0; }
};

// A service of int 10h, 16h or 21h, installed by function number (AH).  Services with
// subfunctions dispatch on AL themselves.
using ServiceFn = void (*)(Regs& r);
void set_service(uint8_t interrupt, uint8_t function, ServiceFn fn);
// Call a software interrupt.  An unknown function leaves the registers unchanged.
void int86(uint8_t interrupt, Regs& r);

struct BiosLogEntry {
    uint32_t sequence;  // shares the numbering of the port log
    uint8_t interrupt;
    Regs in;
};
void set_bios_log(bool on);  // switching on clears the log
const BiosLogEntry* bios_log(uint32_t* count);

// ---------------------------------------------------------------------------------------
// DOS services (int 21h) and the C run-time pieces the programs use on top of them.

constexpr uint16_t kStdout = 1;
constexpr uint16_t kStderr = 2;

// int 21h AH=3Dh/3Ch/3Fh/40h/3Eh through a transfer area in emulated memory.  The name
// is a bare file name in the current directory.  Results: a handle, or -1 with the DOS
// error code in *error (2 not found, 4 too many open files, 5 access denied, 6 bad handle).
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

// A break request from the host (Ctrl-C, Ctrl-Break, the window closed, a signal).  The
// next keyboard test, keyboard read or wait enters vector 23h; a program that has not
// hooked it is ended by DOS with exit_status.  break_exit_status tells a program's own
// handler the status the host asked for (0, or 128 + a signal number).
void request_break(int exit_status);
int break_exit_status();

// ---------------------------------------------------------------------------------------
// Console text output (the C run-time's console): 1-based column and row, text colour,
// formatted print, clear screen.  Characters go straight into text memory, or through the
// video BIOS (int 10h AH=02h, AH=09h) once that is switched on.

constexpr int kTextModeC80 = 3;     // 80 x 25 colour
constexpr int kTextModeC4350 = 64;  // 80 x 50 colour (8 x 8 font)
void con_textmode(int mode);
void con_clrscr();
void con_gotoxy(int column, int row);
int con_wherex();
int con_wherey();
void con_textcolor(int colour);
void con_textattr(uint8_t attribute);
uint8_t con_attribute();
void con_set_bios_output(bool on);
void con_puts(const char* text);
void con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// BIOS data area fields the video BIOS keeps and the console reads.
constexpr uint32_t kBdaVideoMode = 0x449;     // byte
constexpr uint32_t kBdaColumns = 0x44A;       // word
constexpr uint32_t kBdaCursorPos = 0x450;     // word per page: column low, row high
constexpr uint32_t kBdaRowsMinusOne = 0x484;  // byte

// ---------------------------------------------------------------------------------------
// Host hooks: what the machine is wired to.  Plain function pointers; any may be null.

struct HostHooks {
    void* ctx = nullptr;
    // Called at every keyboard test and read, and while the program waits (for a key or a
    // delay).  The host pumps its events and pushes keys here.
    void (*poll)(void* ctx) = nullptr;
    // Called at every non-waiting keyboard test (int 16h AH=01h, int 21h AH=0Bh), once per
    // frame of the analyzer; the scripted host moves its virtual clock on here.
    void (*keyboard_test)(void* ctx) = nullptr;
    // The program waits: nothing to do before deadline_ns (wall clock) or a key.  The host
    // may sleep up to that time.  Virtual clock: the host moves time on itself.
    void (*idle)(void* ctx, int64_t deadline_ns) = nullptr;
    // Bytes the program wrote to standard output (1) or standard error (2).
    void (*std_output)(void* ctx, uint16_t handle, const char* bytes, uint32_t count) = nullptr;
};

// ---------------------------------------------------------------------------------------
// The machine as a whole.

struct MachineConfig {
    ClockMode clock = ClockMode::wall;
    // Virtual clock: time that one port access, one BIOS/DOS call costs.
    int64_t io_cost_ns = 1000;
    int64_t call_cost_ns = 5000;
    // The far heap's arena (physical addresses, end exclusive).
    uint32_t heap_start = 0x17010;
    uint32_t heap_end = 0xA0000;
    // The sound card: present at 220h / DMA 1 / IRQ 5 unless switched off; a number of
    // bytes it presents before 0xAA after a reset (a test option).
    bool sound_card = true;
    int dsp_bytes_before_ready = 0;
    // The video mode the machine boots in: 3 (colour) or 7 (monochrome adapter).
    uint8_t boot_video_mode = 3;
};

// Power on: clear memory, ports, vectors, services and logs, install the BIOS and DOS
// services and attach the devices the configuration asks for.
void machine_reset(const MachineConfig& config, const HostHooks& hooks);
const MachineConfig& machine_config();
const HostHooks& host_hooks();

// Thrown by dos_exit; run_program turns it into the program's status.
struct ProgramExit {
    int status;
};
// Runs a program's entry procedure, which ends through dos_exit, and returns its status.
int run_program(void (*entry)());

// Devices and BIOS parts attach themselves here; each later device adds its own call in
// devices.cpp.
void attach_devices(const MachineConfig& config);

}  // namespace pc
