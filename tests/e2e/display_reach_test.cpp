// Which display the analyzer opens its window on: a display named but not reachable ends
// it with SDL's own reason (never as SDL's offscreen stand-in), and a Wayland desktop
// without a GPU (weston drawing with pixman on an Xvfb) still gets the window.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/config_image.h"
#include "tests/support/run_binary.h"
#include "tests/support/x_server.h"

namespace {

using namespace std::chrono_literals;

// Sanitizer runs: the system libraries' blocks that SDL leaves are not the program's leaks.
const char* const kLeakOptions = "suppressions=" OSTREVAN_SOURCE_DIR
                                 "/tests/lsan.supp:fast_unwind_on_malloc=0:print_suppressions=0";

// No display of this name exists: no X socket, no Wayland socket.
std::string unused_x_display() {
    int n = 4242;
    while (n < 4300 && std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)))
        ++n;
    std::string name(1, ':');
    name.append(std::to_string(n));
    return name;
}

TEST(DisplayReach, AnUnreachableDisplayEndsWithSdlsReason) {
    TempDir dir;
    dir.write("CONFIG.OSC", config_file());
    const std::string runtime = "XDG_RUNTIME_DIR=" + dir.path;
    struct Case {
        std::vector<std::string> env;
        std::string reason;
    } cases[] = {
        {{"DISPLAY=" + unused_x_display(), "WAYLAND_DISPLAY"}, "x11 not available"},
        {{"DISPLAY", "WAYLAND_DISPLAY=ostrevan-no-such-display"}, "wayland not available"},
        {{"DISPLAY=" + unused_x_display(), "WAYLAND_DISPLAY=ostrevan-no-such-display"},
         "x11,wayland not available"},
    };
    for (Case& c : cases) {
        c.env.insert(c.env.end(), {"SDL_VIDEODRIVER", "SDL_AUDIODRIVER=dummy", runtime,
                                   std::string("LSAN_OPTIONS=") + kLeakOptions});
        BinaryRun run = run_binary(binary_path("vantori"), dir.path, {}, c.env, 20);
        EXPECT_EQ(run.status, 1) << c.reason;
        EXPECT_EQ(run.err, "vantori: no display to open a window on (" + c.reason + "); ending.\n");
        EXPECT_EQ(run.err.find("offscreen"), std::string::npos);
    }
    // Asked for by name, the offscreen driver is what it is.
    BinaryRun offscreen =
        run_binary(binary_path("vantori"), dir.path, {},
                   {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=offscreen",
                    "SDL_AUDIODRIVER=dummy", std::string("LSAN_OPTIONS=") + kLeakOptions},
                   20);
    EXPECT_EQ(offscreen.status, 1);
    EXPECT_EQ(offscreen.err,
              "vantori: no display to open a window on (video driver offscreen); ending.\n");
}

// A process of the test's, ended with it.
struct Process {
    pid_t pid = -1;
    int status = -1;
    void start(const std::vector<std::string>& argv, const std::string& log) {
        pid = fork();
        if (pid == 0) {
            FILE* f = std::fopen(log.c_str(), "w");
            if (f != nullptr) {
                dup2(fileno(f), 1);
                dup2(fileno(f), 2);
            }
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    bool running() {
        int st = 0;
        if (pid > 0 && waitpid(pid, &st, WNOHANG) == pid) {
            status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            pid = -1;
        }
        return pid > 0;
    }
    void stop() {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 1000 && running(); ++i)  // up to 20 s: sanitizer runs end slowly
            std::this_thread::sleep_for(20ms);
        if (running()) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    ~Process() { stop(); }
};

bool wait_for_file(const std::string& path, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(DisplayReach, AWaylandDesktopWithoutAGpuGetsTheWindow) {
    for (const char* tool : {"Xvfb", "weston"}) {
        if (!have_program(tool))
            GTEST_SKIP() << tool << " is not installed";
    }
    TempDir dir;
    dir.write("CONFIG.OSC", config_file());
    const std::string runtime = dir.file("runtime");
    std::filesystem::create_directory(runtime);
    chmod(runtime.c_str(), 0700);
    XServer xserver;
    Process weston, analyzer;
    ASSERT_TRUE(xserver.start(dir.file("xvfb.log"))) << "no Xvfb: " << dir.read("xvfb.log");
    const std::string x_display = xserver.display;
    // The compositor draws with pixman: no GL of its own, none for its clients but Mesa's
    // software one.
    weston.start({"env", "XDG_RUNTIME_DIR=" + runtime, "DISPLAY=" + x_display, "weston",
                  "--backend=x11-backend.so", "--use-pixman", "--socket=ostrevan-wl", "--width=800",
                  "--height=600", "--idle-time=0"},
                 dir.file("weston.log"));
    ASSERT_TRUE(wait_for_file(runtime + "/ostrevan-wl", 10s)) << "no weston";
    std::this_thread::sleep_for(300ms);
    // Sanitizer runs check no leaks here and keep the fast unwinder (the suppressions' slow
    // one is dropped with LSAN_OPTIONS): the slow unwinder that sees through the system
    // libraries deadlocks with Mesa's software GL, which compiles code and registers its
    // unwind tables while running.
    analyzer.start({"sh", "-c",
                    "cd \"$0\" && exec env -u DISPLAY -u SDL_VIDEODRIVER -u LSAN_OPTIONS "
                    "XDG_RUNTIME_DIR=\"$1\" WAYLAND_DISPLAY=ostrevan-wl SDL_AUDIODRIVER=dummy "
                    "ASAN_OPTIONS=detect_leaks=0:fast_unwind_on_malloc=1 \"$2\"",
                    dir.path, runtime, binary_path("vantori")},
                   dir.file("vantori.log"));
    // Without a window it would end at once with status 1.
    std::this_thread::sleep_for(2500ms);
    EXPECT_TRUE(analyzer.running())
        << "status " << analyzer.status << ": " << dir.read("vantori.log");
    analyzer.stop();
    EXPECT_EQ(analyzer.status, 128 + SIGTERM) << dir.read("vantori.log");
    EXPECT_EQ(dir.read("vantori.log").find("no display"), std::string::npos)
        << dir.read("vantori.log");
}

}  // namespace
