// DOS services (int 21h) and the BIOS keyboard (int 16h), with the C run-time layer that
// the programs call: files by bare name, standard streams, exit, far heap, delay.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "pc/internal/machine.h"

namespace pc {
namespace {

constexpr int kMaxHandles = 20;
constexpr int kFirstFileHandle = 5;

// DOS error codes.
constexpr uint16_t kErrFileNotFound = 2;
constexpr uint16_t kErrTooManyFiles = 4;
constexpr uint16_t kErrAccessDenied = 5;
constexpr uint16_t kErrBadHandle = 6;

struct DosState {
    int host_fd[kMaxHandles];  // -1 where the handle is free
    char stdout_buffer[4096];
    uint32_t stdout_used = 0;
};
DosState g_dos;

struct HeapBlock {
    uint32_t start;
    uint32_t size;  // whole paragraphs
    bool used;
};
constexpr int kMaxHeapBlocks = 64;
HeapBlock g_heap[kMaxHeapBlocks];
int g_heap_blocks = 0;

struct KeyboardState {
    uint16_t buffer[16];
    int head = 0;
    int tail = 0;
};
KeyboardState g_keys;

bool g_break_pending = false;
int g_break_status = 0;

// Enter vector 23h for a pending break: the program's handler if it hooked one, else DOS
// ends the program.
void check_break() {
    if (!g_break_pending)
        return;
    g_break_pending = false;
    if (get_vector(0x23) == bios_default_vector(0x23))
        dos_exit(uint8_t(g_break_status));
    call_vector(0x23);
}

FarPtr transfer(uint16_t offset) {
    return FarPtr{core::kTransferSegment, offset};
}

void set_error(Regs& r, uint16_t code) {
    r.ax = code;
    r.flags |= kCarryFlag;
}

void set_ok(Regs& r, uint16_t ax) {
    r.ax = ax;
    r.flags &= uint16_t(~kCarryFlag);
}

// A bare DOS name from DS:DX: no drive, no directory, no path separators.
bool read_bare_name(const Regs& r, char* name, size_t capacity) {
    FarPtr p{r.ds, r.dx};
    size_t n = 0;
    for (;;) {
        uint8_t c = peekb(p + uint16_t(n));
        if (c == 0)
            break;
        if (n + 1 >= capacity)
            return false;
        if (c == '/' || c == '\\' || c == ':')
            return false;
        name[n++] = char(c);
    }
    name[n] = 0;
    if (n == 0 || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    return true;
}

int free_handle() {
    for (int h = kFirstFileHandle; h < kMaxHandles; ++h) {
        if (g_dos.host_fd[h] < 0)
            return h;
    }
    return -1;
}

uint16_t dos_error_of(int e) {
    switch (e) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
            return kErrFileNotFound;
        case EMFILE:
        case ENFILE:
            return kErrTooManyFiles;
        default:
            return kErrAccessDenied;
    }
}

void open_file(Regs& r, int flags) {
    char name[128];
    if (!read_bare_name(r, name, sizeof name)) {
        set_error(r, kErrFileNotFound);
        return;
    }
    int h = free_handle();
    if (h < 0) {
        set_error(r, kErrTooManyFiles);
        return;
    }
    int fd = ::open(name, flags | O_CLOEXEC, 0666);
    if (fd < 0) {
        set_error(r, dos_error_of(errno));
        return;
    }
    g_dos.host_fd[h] = fd;
    set_ok(r, uint16_t(h));
}

// AH=3Ch: create or truncate.  CX holds the attributes; bit 0 makes the file read-only.
void svc_create(Regs& r) {
    open_file(r, O_RDWR | O_CREAT | O_TRUNC);
    if (!r.carry() && (r.cx & 1) != 0)
        fchmod(g_dos.host_fd[r.ax], 0444);
}

// AH=3Dh: open an existing file.  AL: 0 read, 1 write, 2 read and write.
void svc_open(Regs& r) {
    int access = r.al() & 3;
    int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
    open_file(r, flags);
}

void svc_close(Regs& r) {
    uint16_t h = r.bx;
    if (h < kFirstFileHandle || h >= kMaxHandles || g_dos.host_fd[h] < 0) {
        if (h < kFirstFileHandle) {
            set_ok(r, r.ax);
            return;
        }
        set_error(r, kErrBadHandle);
        return;
    }
    int rc = ::close(g_dos.host_fd[h]);
    g_dos.host_fd[h] = -1;
    if (rc != 0 && errno != EINTR) {
        set_error(r, kErrAccessDenied);
        return;
    }
    set_ok(r, r.ax);
}

// AH=3Fh: read CX bytes from handle BX into DS:DX.
void svc_read(Regs& r) {
    uint16_t h = r.bx;
    if (h < kFirstFileHandle || h >= kMaxHandles || g_dos.host_fd[h] < 0) {
        set_error(r, kErrBadHandle);
        return;
    }
    uint8_t chunk[4096];
    uint32_t done = 0;
    while (done < r.cx) {
        uint32_t want = r.cx - done;
        if (want > sizeof chunk)
            want = sizeof chunk;
        ssize_t got = ::read(g_dos.host_fd[h], chunk, want);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (done == 0) {
                set_error(r, kErrAccessDenied);
                return;
            }
            break;
        }
        if (got == 0)
            break;
        for (ssize_t i = 0; i < got; ++i)
            pokeb(FarPtr{r.ds, uint16_t(r.dx + done + i)}, chunk[i]);
        done += uint32_t(got);
    }
    set_ok(r, uint16_t(done));
}

void emit_std(uint16_t handle, const char* bytes, uint32_t count) {
    const HostHooks& hooks = host_hooks();
    if (hooks.std_output != nullptr) {
        hooks.std_output(hooks.ctx, handle, bytes, count);
        return;
    }
    int fd = handle == kStderr ? 2 : 1;
    while (count > 0) {
        ssize_t n = ::write(fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        bytes += n;
        count -= uint32_t(n);
    }
}

// AH=40h: write CX bytes from DS:DX to handle BX.  A full disk stores fewer bytes and
// reports no error, as DOS does; the caller compares the count.
void svc_write(Regs& r) {
    uint16_t h = r.bx;
    uint8_t chunk[4096];
    if (h == kStdout || h == kStderr) {
        uint32_t done = 0;
        while (done < r.cx) {
            uint32_t n = r.cx - done;
            if (n > sizeof chunk)
                n = sizeof chunk;
            for (uint32_t i = 0; i < n; ++i)
                chunk[i] = peekb(FarPtr{r.ds, uint16_t(r.dx + done + i)});
            emit_std(h, reinterpret_cast<const char*>(chunk), n);
            done += n;
        }
        set_ok(r, uint16_t(done));
        return;
    }
    if (h < kFirstFileHandle || h >= kMaxHandles || g_dos.host_fd[h] < 0) {
        set_error(r, kErrBadHandle);
        return;
    }
    uint32_t done = 0;
    while (done < r.cx) {
        uint32_t n = r.cx - done;
        if (n > sizeof chunk)
            n = sizeof chunk;
        for (uint32_t i = 0; i < n; ++i)
            chunk[i] = peekb(FarPtr{r.ds, uint16_t(r.dx + done + i)});
        ssize_t w = ::write(g_dos.host_fd[h], chunk, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)
                break;  // disk full
            set_error(r, kErrAccessDenied);
            return;
        }
        done += uint32_t(w);
        if (uint32_t(w) < n)
            break;
    }
    set_ok(r, uint16_t(done));
}

// AH=4Ch: end the program with the status in AL.  Open files are closed, as DOS does.
void svc_exit(Regs& r) {
    for (int h = kFirstFileHandle; h < kMaxHandles; ++h) {
        if (g_dos.host_fd[h] >= 0) {
            ::close(g_dos.host_fd[h]);
            g_dos.host_fd[h] = -1;
        }
    }
    throw ProgramExit{r.al()};
}

// AH=25h: set vector AL to DS:DX.  AH=35h: get vector AL into ES:BX.
void svc_set_vector(Regs& r) {
    set_vector(r.al(), FarPtr{r.ds, r.dx});
}
void svc_get_vector(Regs& r) {
    FarPtr v = get_vector(r.al());
    r.es = v.segment;
    r.bx = v.offset;
}

bool key_available() {
    return g_keys.head != g_keys.tail;
}

uint16_t pop_key() {
    uint16_t w = g_keys.buffer[g_keys.head];
    g_keys.head = (g_keys.head + 1) % 16;
    return w;
}

// Wait until the BIOS buffer holds a key; the host gets its poll and idle meanwhile.
void wait_for_key() {
    core::host_poll();
    check_break();
    while (!key_available()) {
        core::host_idle(now_ns() + 1000000);
        platform_sync();
        core::host_poll();
        check_break();
    }
}

// int 16h AH=00h: wait for a key, AX = key word.  AH=01h: ZF clear and AX = the word if
// one waits, ZF set if none.
void svc_key_read(Regs& r) {
    wait_for_key();
    r.ax = pop_key();
}

void svc_key_test(Regs& r) {
    core::host_keyboard_test();
    core::host_poll();
    check_break();
    if (key_available()) {
        r.ax = g_keys.buffer[g_keys.head];
        r.flags &= uint16_t(~kZeroFlag);
    } else {
        r.flags |= kZeroFlag;
    }
}

// int 21h AH=0Bh: AL = FFh if a character waits, 00h if not.
void svc_input_status(Regs& r) {
    core::host_keyboard_test();
    core::host_poll();
    check_break();
    r.set_al(key_available() ? 0xFF : 0x00);
}

// int 21h AH=07h: wait for a key and return its character code in AL, no echo.  The whole
// key word leaves the buffer, also for keys without a character (code 0), so a key read
// here is consumed completely.
void svc_char_input(Regs& r) {
    wait_for_key();
    r.set_al(uint8_t(pop_key()));
}

void write_name(const char* name) {
    size_t n = std::strlen(name);
    if (n > 127)
        n = 127;
    for (size_t i = 0; i < n; ++i)
        pokeb(transfer(uint16_t(i)), uint8_t(name[i]));
    pokeb(transfer(uint16_t(n)), 0);
}

}  // namespace

namespace core {

void reset_dos_state() {
    for (int h = kFirstFileHandle; h < kMaxHandles; ++h) {
        if (g_dos.host_fd[h] > 2)
            ::close(g_dos.host_fd[h]);
    }
    for (int& fd : g_dos.host_fd)
        fd = -1;
    g_dos.stdout_used = 0;
    const MachineConfig& c = machine_config();
    g_heap_blocks = 1;
    uint32_t size = c.heap_end > c.heap_start ? c.heap_end - c.heap_start : 0;
    g_heap[0] = HeapBlock{c.heap_start, size & ~15u, false};
}

void reset_keyboard_state() {
    g_keys = KeyboardState{};
}

void install_dos_services() {
    set_service(0x21, 0x07, svc_char_input);
    set_service(0x21, 0x0B, svc_input_status);
    set_service(0x21, 0x25, svc_set_vector);
    set_service(0x21, 0x35, svc_get_vector);
    set_service(0x21, 0x3C, svc_create);
    set_service(0x21, 0x3D, svc_open);
    set_service(0x21, 0x3E, svc_close);
    set_service(0x21, 0x3F, svc_read);
    set_service(0x21, 0x40, svc_write);
    set_service(0x21, 0x4C, svc_exit);
}

void install_keyboard_services() {
    set_service(0x16, 0x00, svc_key_read);
    set_service(0x16, 0x01, svc_key_test);
}

}  // namespace core

// ---------------------------------------------------------------------------------------
// C run-time layer

int dos_open(const char* name, uint8_t mode, uint16_t* error) {
    write_name(name);
    Regs r;
    r.ax = uint16_t(0x3D00 | (mode & 3));
    r.ds = core::kTransferSegment;
    r.dx = 0;
    int86(0x21, r);
    if (r.carry()) {
        if (error)
            *error = r.ax;
        return -1;
    }
    return r.ax;
}

int dos_create(const char* name, uint16_t attributes, uint16_t* error) {
    write_name(name);
    Regs r;
    r.ax = 0x3C00;
    r.cx = attributes;
    r.ds = core::kTransferSegment;
    r.dx = 0;
    int86(0x21, r);
    if (r.carry()) {
        if (error)
            *error = r.ax;
        return -1;
    }
    return r.ax;
}

int dos_read(int handle, void* buffer, uint16_t count, uint16_t* error) {
    if (count > core::kTransferCapacity)
        count = core::kTransferCapacity;
    Regs r;
    r.ax = 0x3F00;
    r.bx = uint16_t(handle);
    r.cx = count;
    r.ds = core::kTransferSegment;
    r.dx = core::kTransferData;
    int86(0x21, r);
    if (r.carry()) {
        if (error)
            *error = r.ax;
        return -1;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    for (uint16_t i = 0; i < r.ax; ++i)
        out[i] = peekb(transfer(uint16_t(core::kTransferData + i)));
    return r.ax;
}

int dos_write(int handle, const void* buffer, uint16_t count, uint16_t* error) {
    if (count > core::kTransferCapacity)
        count = core::kTransferCapacity;
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    for (uint16_t i = 0; i < count; ++i)
        pokeb(transfer(uint16_t(core::kTransferData + i)), in[i]);
    Regs r;
    r.ax = 0x4000;
    r.bx = uint16_t(handle);
    r.cx = count;
    r.ds = core::kTransferSegment;
    r.dx = core::kTransferData;
    int86(0x21, r);
    if (r.carry()) {
        if (error)
            *error = r.ax;
        return -1;
    }
    return r.ax;
}

bool dos_close(int handle, uint16_t* error) {
    Regs r;
    r.ax = 0x3E00;
    r.bx = uint16_t(handle);
    int86(0x21, r);
    if (r.carry()) {
        if (error)
            *error = r.ax;
        return false;
    }
    return true;
}

void std_flush() {
    uint32_t at = 0;
    while (at < g_dos.stdout_used) {
        uint32_t n = g_dos.stdout_used - at;
        if (n > 0xFF00)
            n = 0xFF00;
        dos_write(kStdout, g_dos.stdout_buffer + at, uint16_t(n));
        at += n;
    }
    g_dos.stdout_used = 0;
}

void std_write(uint16_t handle, const char* text) {
    // Text mode: "\n" becomes CR LF on the way out.
    char out[1024];
    uint32_t n = 0;
    auto flush_out = [&] {
        if (n == 0)
            return;
        if (handle == kStdout) {
            if (g_dos.stdout_used + n > sizeof g_dos.stdout_buffer)
                std_flush();
            std::memcpy(g_dos.stdout_buffer + g_dos.stdout_used, out, n);
            g_dos.stdout_used += n;
        } else {
            dos_write(handle, out, uint16_t(n));
        }
        n = 0;
    };
    for (const char* p = text; *p != 0; ++p) {
        if (n + 2 > sizeof out)
            flush_out();
        if (*p == '\n')
            out[n++] = '\r';
        out[n++] = *p;
    }
    flush_out();
}

void std_printf(uint16_t handle, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std_write(handle, text);
}

void dos_exit(uint8_t status) {
    std_flush();
    Regs r;
    r.ax = uint16_t(0x4C00 | status);
    int86(0x21, r);
    throw ProgramExit{status};  // not reached: the service ends the program
}

// ---------------------------------------------------------------------------------------
// Far heap: first fit over the arena, whole paragraphs, blocks split and merged.

FarPtr far_malloc(uint32_t bytes) {
    if (bytes == 0)
        return FarPtr{};
    uint32_t size = (bytes + 15) & ~15u;
    for (int i = 0; i < g_heap_blocks; ++i) {
        HeapBlock& b = g_heap[i];
        if (b.used || b.size < size)
            continue;
        if (b.size > size && g_heap_blocks < kMaxHeapBlocks) {
            for (int j = g_heap_blocks; j > i + 1; --j)
                g_heap[j] = g_heap[j - 1];
            g_heap[i + 1] = HeapBlock{b.start + size, b.size - size, false};
            ++g_heap_blocks;
            b.size = size;
        }
        b.used = true;
        return far_from_linear(b.start);
    }
    return FarPtr{};
}

void far_free(FarPtr block) {
    uint32_t at = block.linear();
    for (int i = 0; i < g_heap_blocks; ++i) {
        if (g_heap[i].start != at || !g_heap[i].used)
            continue;
        g_heap[i].used = false;
        // Merge with free neighbours.
        if (i + 1 < g_heap_blocks && !g_heap[i + 1].used) {
            g_heap[i].size += g_heap[i + 1].size;
            for (int j = i + 1; j + 1 < g_heap_blocks; ++j)
                g_heap[j] = g_heap[j + 1];
            --g_heap_blocks;
        }
        if (i > 0 && !g_heap[i - 1].used) {
            g_heap[i - 1].size += g_heap[i].size;
            for (int j = i; j + 1 < g_heap_blocks; ++j)
                g_heap[j] = g_heap[j + 1];
            --g_heap_blocks;
        }
        return;
    }
}

uint32_t far_heap_free_bytes() {
    uint32_t total = 0;
    for (int i = 0; i < g_heap_blocks; ++i) {
        if (!g_heap[i].used)
            total += g_heap[i].size;
    }
    return total;
}

// ---------------------------------------------------------------------------------------
// Delay and keyboard

void delay_ms(uint32_t ms) {
    core::charge(machine_config().call_cost_ns);
    platform_sync();
    int64_t deadline = now_ns() + int64_t(ms) * 1000000;
    core::host_poll();
    check_break();
    while (now_ns() < deadline) {
        int64_t step = now_ns() + 1000000;
        core::host_idle(step < deadline ? step : deadline);
        platform_sync();
        core::host_poll();
        check_break();
    }
}

uint16_t bios_read_key() {
    Regs r;
    r.ax = 0x0000;
    int86(0x16, r);
    return r.ax;
}

bool bios_key_waiting() {
    Regs r;
    r.ax = 0x0100;
    int86(0x16, r);
    return !r.zero();
}

bool dos_key_waiting() {
    Regs r;
    r.ax = 0x0B00;
    int86(0x21, r);
    return r.al() != 0;
}

uint8_t dos_read_char() {
    Regs r;
    r.ax = 0x0700;
    int86(0x21, r);
    return r.al();
}

void request_break(int exit_status) {
    g_break_pending = true;
    g_break_status = exit_status;
}

int break_exit_status() {
    return g_break_status;
}

bool push_key(uint16_t key_word) {
    int next = (g_keys.tail + 1) % 16;
    if (next == g_keys.head)
        return false;
    g_keys.buffer[g_keys.tail] = key_word;
    g_keys.tail = next;
    return true;
}

}  // namespace pc
