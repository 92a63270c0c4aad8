// Faults that only a process of its own can take: a file-size limit, a full disk, a kill.
// The work runs in a forked child of the test, which reports back through its exit status.
#pragma once

#include <functional>
#include <string>
#include <vector>

// What in_child gives when the system does not allow what the work needed (a mount).
constexpr int kChildCannot = 77;

// Runs work in a forked child and gives its exit status: work's result (0 to 255), or 128 +
// the signal that ended the child.  The child ends with _exit, so nothing of the test runs
// twice; what it has to say it writes to standard error.
int in_child(const std::function<int()>& work);
// The same in two steps, for children that run beside the test.
int start_child(const std::function<int()>& work);  // the child's pid
int wait_child(int pid);

// In a child: regular files can grow to `bytes` at most, and a write beyond fails with
// EFBIG instead of ending the process (SIGXFSZ is ignored).
void limit_file_size(unsigned long bytes);

// In a child: a file system of `bytes` (a tmpfs in a mount namespace of the child's own) is
// mounted over folder, which becomes the working directory.  False where the system does
// not allow it.
bool small_disk_at(const std::string& folder, unsigned long bytes);

// The names in folder that begin with prefix, sorted.
std::vector<std::string> names_in(const std::string& folder, const std::string& prefix);
