/*
 * Forks a child to run a test's work and turns its end into one number, with helpers that restrict
 * the child's file sizes or disk space. in_child is start_child followed by wait_child, so a
 * failed fork passes through as pid -1 and comes out as -1.
 */
#include "tests/support/child_process.h"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

int start_child(const std::function<int()>& work) {
    // Output still buffered at the fork would be copied into the child and written twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int result = work();
        std::fflush(nullptr);
        _exit(result);
    }
    return pid;
}

int wait_child(int pid) {
    if (pid < 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    // A child ended by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

int in_child(const std::function<int()>& work) {
    return wait_child(start_child(work));
}

void limit_file_size(unsigned long bytes) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
}

bool small_disk_at(const std::string& folder, unsigned long bytes) {
    if (unshare(CLONE_NEWNS) != 0)
        return false;
    // Private propagation keeps the coming mount from spreading to the parent's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    std::string options = "size=" + std::to_string(bytes);
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return false;
    // Entered after the mount, since a directory entered earlier would still be the covered one.
    return chdir(folder.c_str()) == 0;
}

std::vector<std::string> names_in(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    // With ec, a folder that cannot be opened gives an empty list, not an exception.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        std::string name = e.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}
