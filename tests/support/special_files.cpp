/*
 * Creates a file system entry of the requested kind at a path, reporting failure as false and
 * leaving removal to the caller.
 */
#include "tests/support/special_files.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

const std::vector<std::string>& special_file_kinds() {
    static const std::vector<std::string> kKinds = {"folder", "fifo", "device", "socket"};
    return kKinds;
}

bool make_special_file(const std::string& kind, const std::string& path, bool* is_link) {
    *is_link = false;
    const char* p = path.c_str();
    if (kind == "folder")
        return mkdir(p, 0755) == 0;
    if (kind == "fifo")
        return mkfifo(p, 0644) == 0;
    if (kind == "device") {
        if (mknod(p, S_IFCHR | 0666, makedev(1, 3)) == 0)
            return true;
        *is_link = true;
        return symlink("/dev/null", p) == 0;
    }
    // Any kind not matched above is made as a socket.
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The name needs room for its terminating zero; a longer one would be cut and bound elsewhere.
    if (path.size() >= sizeof a.sun_path)
        return false;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", p);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    // Closing the descriptor leaves the name that bind created in the file system.
    if (fd >= 0)
        close(fd);
    return ok;
}
