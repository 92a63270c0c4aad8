// The real vantori in a real terminal emulator that draws sixel images: xterm as a VT340 on
// a private X server (Xvfb), a key typed with xdotool, the screen read back as pixels.  The
// servers are started here and stopped by their process ids; the test skips when a tool is
// missing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/config_image.h"
#include "tests/support/run_binary.h"
#include "tests/support/x_server.h"

namespace {

using namespace std::chrono_literals;

pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& folder) {
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(127);
        FILE* log = std::fopen("log.txt", "a");
        if (log != nullptr) {
            dup2(fileno(log), 1);
            dup2(fileno(log), 2);
        }
        for (const std::string& e : env)
            putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // Pixels within the rectangle for which test says yes.
    int count(int x0, int y0, int x1, int y1,
              const std::function<bool(int, int, int)>& test) const {
        int n = 0;
        for (int y = y0; y < y1 && y < height; ++y) {
            for (int x = x0; x < x1 && x < width; ++x) {
                const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
                n += test(p[0], p[1], p[2]) ? 1 : 0;
            }
        }
        return n;
    }
};

// The X screen as a binary PPM from ImageMagick's import.
Picture screenshot(const std::string& display) {
    std::string ppm =
        run_command("DISPLAY=" + display + " import -window root -depth 8 ppm:- 2>/dev/null");
    Picture p;
    int maxval = 0, consumed = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &p.width, &p.height, &maxval, &consumed) != 3)
        return p;
    size_t start = size_t(consumed) + 1;
    size_t bytes = size_t(p.width) * size_t(p.height) * 3;
    if (ppm.size() < start + bytes)
        return Picture{};
    p.rgb.assign(ppm.begin() + long(start), ppm.begin() + long(start + bytes));
    return p;
}

// The grid's green, as the sixel palette gives it.
bool grid_green(int r, int g, int b) {
    return g > 80 && r < 90 && b < 90;
}
bool bar_yellow(int r, int g, int b) {
    return r > 150 && g > 150 && b < 120;
}

TEST(VantoriXterm, SixelPictureShowsTheGridAndTheBar) {
    for (const char* tool : {"Xvfb", "xterm", "xdotool", "import"}) {
        if (!have_program(tool))
            GTEST_SKIP() << tool << " is not installed";
    }
    TempDir dir;
    dir.write("CONFIG.OSC", config_file());

    XServer xserver;
    ASSERT_TRUE(xserver.start(dir.file("xvfb.log"))) << dir.read("xvfb.log");
    const std::string display = xserver.display;

    std::string lsan = "LSAN_OPTIONS=suppressions=";
    lsan.append(OSTREVAN_SOURCE_DIR);
    lsan.append("/tests/lsan.supp:fast_unwind_on_malloc=0");
    std::string line = binary_path("vantori");
    line.append("; echo \"[exit=$?]\"; sleep 30");
    pid_t terminal = start({"xterm",
                            "-ti",
                            "vt340",
                            "-xrm",
                            "XTerm*decTerminalID: vt340",
                            "-xrm",
                            "XTerm*numColorRegisters: 256",
                            "-geometry",
                            "100x40+0+0",
                            "-fa",
                            "Mono",
                            "-fs",
                            "10",
                            "-e",
                            "env",
                            "-u",
                            "DISPLAY",
                            "TERM=xterm-256color",
                            "SDL_AUDIODRIVER=dummy",
                            lsan,
                            "sh",
                            "-c",
                            line},
                           {"DISPLAY=" + display}, dir.path);

    // The grid appears in pixels: sixel was found and drawn.
    Picture shot;
    auto until = [&](const std::function<bool(const Picture&)>& done) {
        for (int i = 0; i < 100; ++i) {
            shot = screenshot(display);
            if (shot.width > 0 && done(shot))
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    };
    EXPECT_TRUE(until([](const Picture& p) {
        return p.count(0, 0, p.width, p.height, grid_green) > 5000;
    })) << run_command("cat " + dir.file("log.txt"));
    // The microphone without a sound server records the faint noise of an open input (the
    // line input would carry the moving test signal).
    run_command("DISPLAY=" + display + " xdotool mousemove 300 300 key m");
    std::this_thread::sleep_for(1500ms);
    shot = screenshot(display);
    int quiet_bars = shot.count(0, shot.height / 3, shot.width, shot.height, bar_yellow);
    // CD input: the built-in sweep rises as yellow bars in the lower half.
    run_command("DISPLAY=" + display + " xdotool mousemove 300 300 key c");
    EXPECT_TRUE(until([&](const Picture& p) {
        return p.count(0, p.height / 3, p.width, p.height, bar_yellow) > quiet_bars + 200;
    }));
    run_command("DISPLAY=" + display + " xdotool key Escape");
    // The terminal is given back: its text, and no image left.
    EXPECT_TRUE(until(
        [](const Picture& p) { return p.count(0, 0, p.width, p.height, grid_green) < 1000; }));
    stop_process(terminal);
}

}  // namespace
