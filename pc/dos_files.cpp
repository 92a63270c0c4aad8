// DOS files (int 21h AH=3Ch create, 3Dh open, 3Eh close, 3Fh read, 40h write) by bare
// name in the current directory, on host descriptors; writes to handles 1 and 2 go to the
// standard streams.  And the C run-time calls on top of them, which pass names and data
// through a transfer area in emulated memory.
//
// A DOS file is a regular file of the host (a symbolic link to one is that file): a
// directory, FIFO, device or socket of the name cannot be opened or created (access
// denied), and opening never waits on one.  The file the machine replaces at close (its
// replaced_at_close name) is written as a temporary file ".NAME.PID.HANDLE.tmp" beside it,
// flushed and renamed over the name at a successful close; a failed write or close, or a
// program that ends without closing, removes the temporary file and leaves the old one as
// it was.  A temporary file that a killed process left is removed by the next create of
// the name once its process is gone.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/internal/machine.h"

namespace pc {
namespace {

// DOS error codes.
constexpr uint16_t kErrFileNotFound = 2;
constexpr uint16_t kErrTooManyFiles = 4;
constexpr uint16_t kErrAccessDenied = 5;
constexpr uint16_t kErrBadHandle = 6;
constexpr uint16_t kErrWriteFault = 29;
constexpr uint16_t kErrDiskFull = 39;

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

// A file that could not be written whole: its bytes did not all reach the disk.
uint16_t commit_error_of(int e) {
    switch (e) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return kErrDiskFull;
        case EIO:
            return kErrWriteFault;
        default:
            return dos_error_of(e);
    }
}

void clear_nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// Opens a regular file of the host, or gives the DOS error.  The name is looked at first,
// so that no device or FIFO is ever opened; the descriptor is checked again, non-blocking,
// in case the name changed in between.
int open_regular(const char* name, int flags, uint16_t* error) {
    struct stat st;
    if (::stat(name, &st) == 0 && !S_ISREG(st.st_mode)) {
        *error = kErrAccessDenied;
        return -1;
    }
    int fd = ::open(name, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
        *error = dos_error_of(errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = kErrAccessDenied;
        return -1;
    }
    clear_nonblocking(fd);
    return fd;
}

bool is_replaced_at_close(const char* name) {
    const char* replaced = machine_config().replaced_at_close;
    return replaced != nullptr && strcasecmp(name, replaced) == 0;
}

// The temporary file of name for a handle of this process.
void temporary_name(char* out, size_t capacity, const char* name, long pid, int handle) {
    std::snprintf(out, capacity, ".%s.%ld.%d.tmp", name, pid, handle);
}

// Removes the temporary files of name that no running program of this machine or of any
// other process will close: their process is gone, or the handle is free again here.
void remove_left_over_temporaries(const char* name) {
    DIR* folder = opendir(".");
    if (folder == nullptr)
        return;
    size_t name_length = std::strlen(name);
    long self = long(getpid());
    while (const dirent* entry = readdir(folder)) {
        const char* e = entry->d_name;
        if (e[0] != '.' || std::strncmp(e + 1, name, name_length) != 0 || e[1 + name_length] != '.')
            continue;
        char* end = nullptr;
        long pid = std::strtol(e + 2 + name_length, &end, 10);
        if (end == e + 2 + name_length || *end != '.' || pid <= 0)
            continue;
        const char* handle_at = end + 1;
        long handle = std::strtol(handle_at, &end, 10);
        if (end == handle_at || std::strcmp(end, ".tmp") != 0)
            continue;
        bool ours = pid == self;
        if (ours && handle >= 0 && handle < kDosMaxHandles && files().pending[handle].active)
            continue;
        if (!ours && (kill(pid_t(pid), 0) == 0 || errno != ESRCH))
            continue;
        ::unlink(e);
    }
    closedir(folder);
}

// Create of the file replaced at close, into handle h: the old file (if any) is checked as
// a create in place would need it, writable and regular, and is not touched; the bytes go
// to a new temporary file that takes over the old file's permissions and owner.
int create_replacement(const char* name, int h, uint16_t attributes, uint16_t* error) {
    struct stat old;
    bool had_file = false;
    if (::lstat(name, &old) == 0) {
        if (S_ISREG(old.st_mode)) {
            int probe = ::open(name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (probe < 0) {
                *error = dos_error_of(errno);
                return -1;
            }
            bool regular = ::fstat(probe, &old) == 0 && S_ISREG(old.st_mode);
            ::close(probe);
            if (!regular) {
                *error = kErrAccessDenied;
                return -1;
            }
            had_file = true;
        } else if (!S_ISLNK(old.st_mode)) {
            *error = kErrAccessDenied;  // a directory, FIFO, device or socket
            return -1;
        }
        // A symbolic link is replaced by the new file, never written through.
    } else if (errno != ENOENT) {
        *error = dos_error_of(errno);
        return -1;
    }

    remove_left_over_temporaries(name);
    PendingReplacement& p = files().pending[h];
    temporary_name(p.temporary, sizeof p.temporary, name, long(getpid()), h);
    const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(p.temporary, flags, 0666);
    if (fd < 0 && errno == EEXIST) {
        ::unlink(p.temporary);  // this process's own, from a handle closed long ago
        fd = ::open(p.temporary, flags, 0666);
    }
    if (fd < 0) {
        *error = dos_error_of(errno);
        p = PendingReplacement{};
        return -1;
    }
    if (had_file) {
        if (fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Only root can give the file another user's name; it stays this user's.
        }
        fchmod(fd, old.st_mode & 07777);
    }
    if ((attributes & 1) != 0)
        fchmod(fd, 0444);
    std::snprintf(p.name, sizeof p.name, "%s", name);
    p.active = true;
    p.failure = 0;
    return fd;
}

// Gives up a replacement: the temporary file goes, the old file stays.
void abandon_replacement(int h) {
    PendingReplacement& p = files().pending[h];
    if (p.active)
        ::unlink(p.temporary);
    p = PendingReplacement{};
}

// The close of a replacement: flushed, then renamed over the name, so that the name holds
// either the old file or the whole new one.  The DOS error, or 0.
uint16_t commit_replacement(int h, int fd) {
    PendingReplacement& p = files().pending[h];
    uint16_t failure = p.failure;
    if (failure == 0 && ::fsync(fd) != 0)
        failure = commit_error_of(errno);
    if (::close(fd) != 0 && errno != EINTR && failure == 0)
        failure = commit_error_of(errno);
    if (failure == 0 && ::rename(p.temporary, p.name) != 0)
        failure = dos_error_of(errno);
    if (failure != 0) {
        abandon_replacement(h);
        return failure;
    }
    p = PendingReplacement{};
    int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);  // the rename itself on the disk; the name is already the new file
        ::close(folder);
    }
    return 0;
}

void open_file(Regs& r, int flags, bool create) {
    char name[kDosNameBytes];
    if (!read_bare_name(r, name, sizeof name)) {
        core::set_dos_error(r, kErrFileNotFound);
        return;
    }
    int h = free_handle();
    if (h < 0) {
        core::set_dos_error(r, kErrTooManyFiles);
        return;
    }
    uint16_t error = 0;
    int fd;
    if (create && is_replaced_at_close(name)) {
        fd = create_replacement(name, h, r.cx, &error);
    } else {
        fd = open_regular(name, flags, &error);
        if (fd >= 0 && create && (r.cx & 1) != 0)
            fchmod(fd, 0444);
    }
    if (fd < 0) {
        core::set_dos_error(r, error);
        return;
    }
    files().host_fd[h] = fd;
    core::set_dos_ok(r, uint16_t(h));
}

// AH=3Ch: create or truncate.  CX holds the attributes; bit 0 makes the file read-only.
void svc_create(Regs& r) {
    open_file(r, O_RDWR | O_CREAT | O_TRUNC, true);
}

// AH=3Dh: open an existing file.  AL: 0 read, 1 write, 2 read and write.
void svc_open(Regs& r) {
    int access = r.al() & 3;
    int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
    open_file(r, flags, false);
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
    int fd = files().host_fd[h];
    files().host_fd[h] = -1;
    if (files().pending[h].active) {
        uint16_t failure = commit_replacement(h, fd);
        if (failure != 0) {
            core::set_dos_error(r, failure);
            return;
        }
        core::set_dos_ok(r, r.ax);
        return;
    }
    if (::close(fd) != 0 && errno != EINTR) {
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
    // A replacement that lost bytes is never put in place: its close fails.
    PendingReplacement& pending = files().pending[h];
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
            if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) {
                if (pending.active && pending.failure == 0)
                    pending.failure = kErrDiskFull;
                break;  // disk full
            }
            if (pending.active && pending.failure == 0)
                pending.failure = kErrAccessDenied;
            core::set_dos_error(r, kErrAccessDenied);
            return;
        }
        done += uint32_t(w);
        if (uint32_t(w) < n) {
            if (pending.active && pending.failure == 0)
                pending.failure = kErrDiskFull;
            break;
        }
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
        if (files().host_fd[h] >= 0)
            ::close(files().host_fd[h]);
        files().host_fd[h] = -1;
        abandon_replacement(h);  // never closed: the old file stays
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
