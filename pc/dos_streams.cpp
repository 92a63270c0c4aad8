// Standard output and standard error of the C run-time as text streams (each "\n" goes
// out as CR LF; standard output buffered until a flush or the exit), where their bytes
// end up (the host, or the process's own descriptors), and the start and end of a program
// (int 21h AH=4Ch).
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "pc/internal/machine.h"

namespace pc {
namespace {

StdStreams& streams() {
    return core::machine().streams;
}

// AH=4Ch: end the program with the status in AL.  Open files are closed, as DOS does (a
// file that was to replace another at its close is dropped and the old one kept), and the
// vectors DOS kept for the program are put back.
void svc_exit(Regs& r) {
    core::end_program();
    throw ProgramExit{r.al()};
}

constexpr uint8_t kTerminateVector = 0x22;
constexpr uint8_t kBreakVector = 0x23;
constexpr uint8_t kCriticalErrorVector = 0x24;

}  // namespace

namespace core {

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

void begin_program() {
    ProgramPrefix& p = machine().program;
    p.running = true;
    p.terminate_vector = get_vector(kTerminateVector);
    p.break_vector = get_vector(kBreakVector);
    p.critical_error_vector = get_vector(kCriticalErrorVector);
}

void end_program() {
    close_dos_files();
    ProgramPrefix& p = machine().program;
    if (!p.running)
        return;
    set_vector(kTerminateVector, p.terminate_vector);
    set_vector(kBreakVector, p.break_vector);
    set_vector(kCriticalErrorVector, p.critical_error_vector);
    p = ProgramPrefix{};
}

void install_stream_services() {
    set_service(0x21, 0x4C, svc_exit);
}

}  // namespace core

void std_flush() {
    uint32_t at = 0;
    while (at < streams().stdout_used) {
        uint32_t n = streams().stdout_used - at;
        if (n > 0xFF00)
            n = 0xFF00;
        dos_write(kStdout, streams().stdout_buffer + at, uint16_t(n));
        at += n;
    }
    streams().stdout_used = 0;
}

void std_write(uint16_t handle, const char* text) {
    // Text mode: "\n" becomes CR LF on the way out.
    char out[1024];
    uint32_t n = 0;
    auto flush_out = [&] {
        if (n == 0)
            return;
        if (handle == kStdout) {
            if (streams().stdout_used + n > sizeof streams().stdout_buffer)
                std_flush();
            std::memcpy(streams().stdout_buffer + streams().stdout_used, out, n);
            streams().stdout_used += n;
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

}  // namespace pc
