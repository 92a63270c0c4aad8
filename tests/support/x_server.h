// A private X server for a test: Xvfb on a display number of its own choice (it writes the
// number when it is ready), stopped by its process id when the test is done.
#pragma once

#include <sys/types.h>

#include <string>

struct XServer {
    pid_t pid = -1;
    std::string display;  // ":N", empty when Xvfb did not start
    // Starts Xvfb (log: its output); false when it is not installed or did not start.
    bool start(const std::string& log);
    ~XServer();
};

// Whether a program is on the PATH.
bool have_program(const std::string& name);
// Ends a child of the test: SIGTERM, and SIGKILL when it has not ended after two seconds.
void stop_process(pid_t pid);
