// DOS files (int 21h AH=3Ch create, 3Dh open, 3Eh close, 3Fh read, 40h write) by bare
// name in the current directory, on host descriptors; writes to handles 1 and 2 go to the
// standard streams.  And the C run-time calls on top of them, which pass names and data
// through a transfer area in emulated memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pc/internal/machine.h"

namespace pc {
namespace {

// DOS error codes.
constexpr uint16_t kErrFileNotFound = 2;
constexpr uint16_t kErrTooManyFiles = 4;
constexpr uint16_t kErrAccessDenied = 5;
constexpr uint16_t kErrBadHandle = 6;

DosFiles& files() {
    return core::machine().files;
}

FarPtr transfer(uint16_t offset) {
    return FarPtr{core::kTransferSegment, offset};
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
    for (int h = kDosFirstFileHandle; h < kDosMaxHandles; ++h) {
        if (files().host_fd[h] < 0)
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
        core::set_dos_error(r, kErrFileNotFound);
        return;
    }
    int h = free_handle();
    if (h < 0) {
        core::set_dos_error(r, kErrTooManyFiles);
        return;
    }
    int fd = ::open(name, flags | O_CLOEXEC, 0666);
    if (fd < 0) {
        core::set_dos_error(r, dos_error_of(errno));
        return;
    }
    files().host_fd[h] = fd;
    core::set_dos_ok(r, uint16_t(h));
}

// AH=3Ch: create or truncate.  CX holds the attributes; bit 0 makes the file read-only.
void svc_create(Regs& r) {
    open_file(r, O_RDWR | O_CREAT | O_TRUNC);
    if (!r.carry() && (r.cx & 1) != 0)
        fchmod(files().host_fd[r.ax], 0444);
}

// AH=3Dh: open an existing file.  AL: 0 read, 1 write, 2 read and write.
void svc_open(Regs& r) {
    int access = r.al() & 3;
    int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
    open_file(r, flags);
}

void svc_close(Regs& r) {
    uint16_t h = r.bx;
    if (h < kDosFirstFileHandle || h >= kDosMaxHandles || files().host_fd[h] < 0) {
        if (h < kDosFirstFileHandle) {
            core::set_dos_ok(r, r.ax);
            return;
        }
        core::set_dos_error(r, kErrBadHandle);
        return;
    }
    int rc = ::close(files().host_fd[h]);
    files().host_fd[h] = -1;
    if (rc != 0 && errno != EINTR) {
        core::set_dos_error(r, kErrAccessDenied);
        return;
    }
    core::set_dos_ok(r, r.ax);
}

// AH=3Fh: read CX bytes from handle BX into DS:DX.
void svc_read(Regs& r) {
    uint16_t h = r.bx;
    if (h < kDosFirstFileHandle || h >= kDosMaxHandles || files().host_fd[h] < 0) {
        core::set_dos_error(r, kErrBadHandle);
        return;
    }
    uint8_t chunk[4096];
    uint32_t done = 0;
    while (done < r.cx) {
        uint32_t want = r.cx - done;
        if (want > sizeof chunk)
            want = sizeof chunk;
        ssize_t got = ::read(files().host_fd[h], chunk, want);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (done == 0) {
                core::set_dos_error(r, kErrAccessDenied);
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
    core::set_dos_ok(r, uint16_t(done));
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
            core::emit_std(h, reinterpret_cast<const char*>(chunk), n);
            done += n;
        }
        core::set_dos_ok(r, uint16_t(done));
        return;
    }
    if (h < kDosFirstFileHandle || h >= kDosMaxHandles || files().host_fd[h] < 0) {
        core::set_dos_error(r, kErrBadHandle);
        return;
    }
    uint32_t done = 0;
    while (done < r.cx) {
        uint32_t n = r.cx - done;
        if (n > sizeof chunk)
            n = sizeof chunk;
        for (uint32_t i = 0; i < n; ++i)
            chunk[i] = peekb(FarPtr{r.ds, uint16_t(r.dx + done + i)});
        ssize_t w = ::write(files().host_fd[h], chunk, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)
                break;  // disk full
            core::set_dos_error(r, kErrAccessDenied);
            return;
        }
        done += uint32_t(w);
        if (uint32_t(w) < n)
            break;
    }
    core::set_dos_ok(r, uint16_t(done));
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

void close_dos_files() {
    for (int h = kDosFirstFileHandle; h < kDosMaxHandles; ++h) {
        if (files().host_fd[h] > 2)
            ::close(files().host_fd[h]);
        files().host_fd[h] = -1;
    }
}

void install_file_services() {
    set_service(0x21, 0x3C, svc_create);
    set_service(0x21, 0x3D, svc_open);
    set_service(0x21, 0x3E, svc_close);
    set_service(0x21, 0x3F, svc_read);
    set_service(0x21, 0x40, svc_write);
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

}  // namespace pc
