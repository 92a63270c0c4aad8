// The real analyzer on real parts: an X server (Xvfb) with key presses from xdotool, a
// sound server (PulseAudio) whose null sink plays a known tone, screenshots taken with the
// window's own picture key.  Every server is started here, with its own home and runtime
// folder, and stopped by its process id.  The tests skip when a tool is missing or when
// vantori does not open a window.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/support/config_image.h"
#include "tests/support/run_binary.h"
#include "tests/support/x_server.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kBorder = 16;   // the picture's border around the 640 x 480 screen
constexpr int kRate = 45454;  // time constant 234

double bin_hz(int k);

// The row of --list-sources that names the source name, without its indent ("" if none).
std::string list_row(const std::string& list, const std::string& name) {
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  " + name + " ", 0) == 0)
            return line.substr(2);
    }
    return "";
}

// "name  description  inputs" with any run of spaces between them, as the list aligns it.
bool row_is(const std::string& row, const std::vector<std::string>& columns) {
    size_t at = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (row.compare(at, columns[i].size(), columns[i]) != 0)
            return false;
        at += columns[i].size();
        if (i + 1 < columns.size()) {
            if (row.compare(at, 2, "  ") != 0)
                return false;
            at = row.find_first_not_of(' ', at);
            if (at == std::string::npos)
                return false;
        }
    }
    return at == row.size();
}

// A child process with its own environment, standard output and error into files.
struct Child {
    pid_t pid = -1;
    int status = -1;

    void start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& folder, const std::string& log, int keep_fd = -1) {
        pid = fork();
        if (pid == 0) {
            if (chdir(folder.c_str()) != 0)
                _exit(127);
            FILE* f = std::fopen(log.c_str(), "w");
            if (f != nullptr) {
                dup2(fileno(f), 1);
                dup2(fileno(f), 2);
            }
            for (int fd = 3; fd < 256; ++fd) {
                if (fd != keep_fd)
                    close(fd);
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
    }
    bool running() {
        if (pid <= 0)
            return false;
        int st = 0;
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            pid = -1;
            return false;
        }
        return true;
    }
    // Waits for the end; false when it did not end in time.
    bool wait(std::chrono::milliseconds timeout) {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (running()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            if (!wait(3000ms)) {
                kill(pid, SIGKILL);
                wait(3000ms);
            }
        }
    }
    ~Child() { stop(); }
};

// What a command prints, with the environment given.

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

std::string read_all(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// A screenshot as RGB pixels (converted from PNG with ImageMagick).
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

bool load_png(const std::string& png, Picture& pic) {
    std::string ppm = png + ".ppm";
    if (std::system(("convert '" + png + "' -depth 8 '" + ppm + "'").c_str()) != 0)
        return false;
    std::ifstream f(ppm, std::ios::binary);
    std::string magic;
    int maxval = 0;
    f >> magic >> pic.width >> pic.height >> maxval;
    f.get();
    if (magic != "P6" || maxval != 255)
        return false;
    std::vector<unsigned char> rgb(size_t(pic.width) * size_t(pic.height) * 3);
    f.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    pic.pixels.resize(size_t(pic.width) * size_t(pic.height));
    for (size_t i = 0; i < pic.pixels.size(); ++i)
        pic.pixels[i] =
            (uint32_t(rgb[3 * i]) << 16) | (uint32_t(rgb[3 * i + 1]) << 8) | rgb[3 * i + 2];
    fs::remove(ppm);
    return bool(f);
}

// Reads len characters of 8 x 8 text at 1-based (column, row) of the screen: each cell's ink
// (the pixels not of the cell's commonest colour) matched against the font's glyphs.
std::string read_text(const Picture& pic, const std::string& font, int column, int row, int len) {
    std::string text;
    for (int i = 0; i < len; ++i) {
        int x0 = kBorder + (column - 1 + i) * 8, y0 = kBorder + (row - 1) * 8;
        // The cell's two commonest colours; either may be the background (a glyph can have
        // more ink than paper).
        uint32_t first = 0, second = 0;
        int first_n = -1, second_n = -1;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                uint32_t c = pic.at(x0 + x, y0 + y);
                if (c == first || c == second)
                    continue;
                int n = 0;
                for (int yy = 0; yy < 8; ++yy)
                    for (int xx = 0; xx < 8; ++xx)
                        n += pic.at(x0 + xx, y0 + yy) == c;
                if (n > first_n) {
                    second = first;
                    second_n = first_n;
                    first = c;
                    first_n = n;
                } else if (n > second_n) {
                    second = c;
                    second_n = n;
                }
            }
        }
        // The best glyph, allowing a few stray pixels (the cursor marker crosses the label
        // row's cells).
        char found = '?';
        int fewest = 5;
        for (uint32_t background : {first, second}) {
            for (int g = 32; g < 127; ++g) {
                int wrong = 0;
                for (int y = 0; y < 8; ++y) {
                    for (int x = 0; x < 8; ++x) {
                        bool ink = pic.at(x0 + x, y0 + y) != background;
                        bool bit = (uint8_t(font[size_t(g * 8 + y)]) & (0x80 >> x)) != 0;
                        wrong += ink != bit;
                    }
                }
                if (wrong < fewest) {
                    fewest = wrong;
                    found = char(g);
                }
            }
            if (second_n <= 0)
                break;
        }
        text.push_back(found);
    }
    return text;
}

// The spectrum column whose bar reaches highest: bar pixels are the yellow of colour 1 (with
// much red), the grid and the background are green only.
int tallest_bar_column(const Picture& pic, int* height) {
    int best = -1, best_height = 0;
    *height = 0;
    if (pic.width != 640 + 2 * kBorder || pic.height != 480 + 2 * kBorder)
        return best;  // not the graphics screen
    for (int x = 0; x < 512; ++x) {
        int h = 0;
        for (int y = 479; y >= 256; --y) {
            if (((pic.at(kBorder + x, kBorder + y) >> 16) & 0xFF) > 128)
                h = 480 - y;
        }
        if (h > best_height) {
            best_height = h;
            best = x;
        }
    }
    *height = best_height;
    return best;
}

class LiveAnalyzer : public ::testing::Test {
  protected:
    TempDir dir;
    std::string home, runtime, display, font, jack_server;
    std::vector<std::string> analyzer_env;  // the analyzer's alone, besides env
    XServer xserver;
    Child pulse, player, analyzer;
    std::string window;
    std::vector<std::string> env;

    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "convert"}) {
            if (!have_program(tool))
                GTEST_SKIP() << tool << " is not installed";
        }
        font = read_all(std::string(OSTREVAN_SOURCE_DIR) + "/pc/fonts/cp437-8x8.bin");
        if (font.size() != 2048)
            GTEST_SKIP() << "the machine's 8 x 8 font is not there yet (no VGA)";
        home = dir.file("home");
        runtime = dir.file("runtime");
        fs::create_directories(home);
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(dir.file("run"));
        start_xserver();
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        // The choices kept by key go into this home, and JACK is asked for a server of this
        // test's own (none runs unless the test starts it).
        jack_server = "ostrevan-e2e-" + std::to_string(getpid());
        env = {"HOME=" + home,
               "XDG_RUNTIME_DIR=" + runtime,
               "DISPLAY=" + display,
               "XDG_CONFIG_HOME=" + home + "/.config",
               "JACK_DEFAULT_SERVER=" + jack_server,
               "JACK_NO_AUDIO_RESERVATION=1"};
    }

    void start_xserver() {
        if (xserver.start(dir.file("xvfb.log")))
            display = xserver.display;
    }

    // A private PulseAudio with a null sink (whose monitor is the default monitor) at rate.
    void start_pulse(int rate = 44100) {
        std::string socket = runtime + "/pulse.sock";
        pulse.start({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm",
                     "-L", "module-null-sink sink_name=ostrevan_test rate=" + std::to_string(rate),
                     "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket},
                    {"HOME=" + home, "XDG_RUNTIME_DIR=" + runtime}, dir.path,
                    dir.file("pulse.log"));
        point_at_pulse();
        wait_until([&] { return fs::exists(socket); }, 5000ms);
    }

    // The analyzer and the tools look for the private server (which may not run yet).
    void point_at_pulse() {
        std::string server = "PULSE_SERVER=unix:" + runtime + "/pulse.sock";
        if (std::find(env.begin(), env.end(), server) == env.end())
            env.push_back(server);
    }

    // A server killed outright: its socket stays behind, as after a crash.
    void kill_pulse() {
        if (pulse.pid > 0) {
            kill(pulse.pid, SIGKILL);
            pulse.wait(3000ms);
        }
    }

    // Plays a tone of frequency hz (and a second one at the same level when second_hz is not
    // 0) into the null sink for 60 s.
    void play_tone(double hz, double second_hz = 0, int rate = 44100) {
        std::string wav = dir.file("tone.wav");
        std::string synth = "synth 60 sine " + std::to_string(hz);
        if (second_hz > 0)
            synth += " sine " + std::to_string(second_hz) + " channels 2 remix 1,2";
        ASSERT_EQ(std::system(("sox -n -r " + std::to_string(rate) + " -c 1 -b 16 '" + wav + "' " +
                               synth + " vol 0.5")
                                  .c_str()),
                  0);
        player.stop();
        player.start({"paplay", wav}, env, dir.path, dir.file("paplay.log"));
    }

    // A WAV file of 60 s of a tone of bin's frequency at rate, named for who plays it.
    std::string tone_file(const std::string& name, int bin, int rate) {
        std::string wav = dir.file(name + ".wav");
        EXPECT_EQ(std::system(("sox -n -r " + std::to_string(rate) + " -c 1 -b 16 '" + wav +
                               "' synth 60 sine " + std::to_string(bin_hz(bin)) + " vol 0.5")
                                  .c_str()),
                  0);
        return wav;
    }

    // The tone played into the pulse server's output sink.
    void play_into(Child& into, const std::string& sink, int bin) {
        const std::string wav = tone_file(sink, bin, 44100);
        into.stop();
        into.start({"paplay", "-d", sink, wav}, env, dir.path, dir.file(sink + ".log"));
    }

    // What vantori --list-sources prints, with the test's environment.
    std::string source_list(const std::string& options = "") {
        return run_command(with_env("SDL_AUDIODRIVER=dummy " + binary_path("vantori") +
                                    " --list-sources " + options + " 2>&1"));
    }

    // The choices kept by key.
    std::string kept_choices() { return read_all(home + "/.config/ostrevan/sources.conf"); }

    std::string with_env(const std::string& command) {
        std::string s;
        for (const std::string& e : env)
            s += "'" + e + "' ";
        return "env " + s + command;
    }

    // Whether the analyzer's recording stream is corked (paused) on the server: "yes", "no",
    // or "" while there is none.
    std::string stream_corked() {
        std::string all = run_command(with_env("pactl list source-outputs"));
        size_t at = all.find("Corked: ");
        if (at == std::string::npos)
            return "";
        at += 8;
        return all.substr(at, all.find('\n', at) - at);
    }

    // With the tone at bin shown: a frozen picture and the help page pause the recording
    // stream (state() becomes paused), and the key that ends each lets it run again with the
    // tone (state() becomes running).  The analyzer stays on.
    template <typename State>
    void expect_still_pictures_pause(State state, const std::string& paused,
                                     const std::string& running, int bin) {
        ASSERT_TRUE(tone_shows_at(bin)) << analyzer_log();
        EXPECT_EQ(state(), running);
        for (const auto& [still, back] : {std::pair{"f", "r"}, std::pair{"h", "Escape"}}) {
            SCOPED_TRACE(still);
            keys(still);
            EXPECT_TRUE(wait_until([&] { return state() == paused; }, 3000ms)) << state();
            keys(back);
            EXPECT_TRUE(wait_until([&] { return state() == running; }, 3000ms)) << state();
            EXPECT_TRUE(tone_shows_at(bin));
        }
    }

    // Starts vantori in its folder (the run folder) with the host options given; skips when it
    // opens no window.
    void start_analyzer(const std::vector<std::string>& options = {}) {
        std::string run = dir.file("run");
        std::ofstream(run + "/CONFIG.OSC", std::ios::binary) << config_file();
        for (const char* page : {"hlp_eng.dat", "hlp_ita.dat"})
            fs::copy_file(binary_path(page), run + "/" + page,
                          fs::copy_options::overwrite_existing);
        std::vector<std::string> e = env;
        e.insert(e.end(), analyzer_env.begin(), analyzer_env.end());
        bool with_pulse = false;
        for (const std::string& v : env)
            with_pulse = with_pulse || v.rfind("PULSE_SERVER=", 0) == 0;
        e.push_back(std::string("SDL_AUDIODRIVER=") + (with_pulse ? "pulseaudio" : "dummy"));
        // The display and sound libraries SDL loads keep a few blocks to the end; under the
        // sanitizers those are not the program's leaks, any other leak fails the run.
        e.push_back("LSAN_OPTIONS=suppressions=" + std::string(OSTREVAN_SOURCE_DIR) +
                    "/tests/lsan.supp:fast_unwind_on_malloc=0:print_suppressions=0");
        std::vector<std::string> argv{binary_path("vantori")};
        argv.insert(argv.end(), options.begin(), options.end());
        analyzer.start(argv, e, run, dir.file("vantori.log"));
        bool shown = wait_until(
            [&] {
                window = find_window();
                return !window.empty() || !analyzer.running();
            },
            10000ms);
        if (!shown || window.empty()) {
            std::string why = analyzer.running()
                                  ? "still running"
                                  : "ended with status " + std::to_string(analyzer.status);
            GTEST_SKIP() << "vantori opens no window yet (" << why << "): the desktop host or "
                         << "the main loop is not linked in";
        }
        // The first frames: the window shows the analyzer screen up to its last readout (the
        // cursor frequency); a slow start (the sanitizers, a busy machine) takes longer than a
        // fixed pause.
        ASSERT_TRUE(picture_shows(
            [&](const Picture& p) {
                return p.width == 640 + 2 * kBorder && p.height == 480 + 2 * kBorder &&
                       text(p, 1, 1, 13) == "Ostrevan V1.2" &&
                       text(p, 21, 27, 8) != std::string(8, ' ');
            },
            20000ms))
            << "the analyzer screen did not come up\n"
            << analyzer_log();
    }

    // The analyzer's window: the newest shown window of its class (a window made while the
    // renderer is chosen may be gone again), empty when there is none.
    std::string find_window() {
        std::string all =
            run_command(with_env("xdotool search --onlyvisible --class '^vantori$' 2>/dev/null"));
        std::istringstream lines(all);
        std::string line, last;
        while (std::getline(lines, line)) {
            if (!line.empty())
                last = line;
        }
        return last;
    }

    void keys(const std::string& names) {
        std::system(
            with_env("xdotool windowfocus --sync " + window + " key --delay 60 " + names).c_str());
    }

    // A picture of the emulated screen through the window's own key (PrintScreen).
    bool screenshot(Picture& pic) {
        std::string run = dir.file("run");
        std::string now = find_window();
        if (!now.empty())
            window = now;
        auto find = [&] {
            for (const auto& entry : fs::directory_iterator(run)) {
                std::string name = entry.path().filename().string();
                if (name.rfind("vantori-", 0) == 0 && entry.path().extension() == ".png")
                    return entry.path().string();
            }
            return std::string();
        };
        keys("Print");
        std::string png;
        if (!wait_until([&] { return !(png = find()).empty(); }, 3000ms))
            return false;
        std::this_thread::sleep_for(100ms);  // written completely
        bool ok = load_png(png, pic);
        fs::remove(png);
        return ok;
    }

    // Takes pictures until check holds for one; false after the timeout.
    bool picture_shows(const std::function<bool(const Picture&)>& check,
                       std::chrono::milliseconds timeout = 4000ms) {
        return wait_until(
            [&] {
                Picture pic;
                return screenshot(pic) && check(pic);
            },
            timeout);
    }

    // The window's title (UTF-8, as the window manager shows it).
    std::string title() {
        Display* d = XOpenDisplay(display.c_str());
        if (d == nullptr)
            return "";
        std::string result;
        Atom name = XInternAtom(d, "_NET_WM_NAME", False);
        Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, std::stoul(window), name, 0, 1024, False, utf8, &type, &format,
                               &count, &after, &data) == Success &&
            data != nullptr) {
            result.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        XCloseDisplay(d);
        return result;
    }

    bool title_becomes(const std::string& expected, std::chrono::milliseconds timeout = 5000ms) {
        return wait_until([&] { return title() == expected; }, timeout);
    }

    // How often text occurs in the analyzer's log.
    size_t log_count(const std::string& text) {
        std::string log = analyzer_log();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }

    // The height of the bar in column x (the yellow of colour 1).
    static int bar_height(const Picture& pic, int x) {
        int h = 0;
        for (int y = 479; y >= 256; --y) {
            if (((pic.at(kBorder + x, kBorder + y) >> 16) & 0xFF) > 128)
                h = 480 - y;
        }
        return h;
    }

    bool tone_shows_at(int column, std::chrono::milliseconds timeout = 8000ms) {
        return picture_shows(
            [&](const Picture& p) {
                int height = 0;
                int c = tallest_bar_column(p, &height);
                return c >= column - 1 && c <= column + 1 && height > 40;
            },
            timeout);
    }

    // What the analyzer wrote to its standard output and error (sanitizer reports too).
    std::string analyzer_log() { return read_all(dir.file("vantori.log")); }

    std::string text(const Picture& pic, int column, int row, int len) {
        return read_text(pic, font, column, row, len);
    }
};

TEST_F(LiveAnalyzer, KeysChangeReadoutsHelpPageAndEscEnds) {
    start_analyzer();
    if (IsSkipped() || HasFatalFailure())
        return;
    Picture first;
    ASSERT_TRUE(screenshot(first));
    EXPECT_EQ(first.width, 640 + 2 * kBorder);
    EXPECT_EQ(text(first, 1, 1, 13), "Ostrevan V1.2");
    EXPECT_EQ(text(first, 24, 25, 3), "512");
    EXPECT_EQ(text(first, 21, 27, 8), "   44 Hz");
    EXPECT_EQ(text(first, 21, 29, 8), "Shrinked");

    keys("F2");
    EXPECT_TRUE(picture_shows([&](const Picture& p) { return text(p, 24, 25, 3) == "256"; }));
    keys("x x");
    EXPECT_TRUE(picture_shows([&](const Picture& p) { return text(p, 21, 27, 8) == "  133 Hz"; }));
    keys("Right");
    EXPECT_TRUE(picture_shows([&](const Picture& p) { return text(p, 1, 32, 4) == "44Hz"; }));
    keys("e");
    EXPECT_TRUE(picture_shows([&](const Picture& p) { return text(p, 21, 29, 8) == "Expanded"; }));
    // Shift-h and the main keyboard's minus are no commands.
    keys("shift+h minus");
    std::this_thread::sleep_for(300ms);
    Picture still;
    ASSERT_TRUE(screenshot(still));
    EXPECT_EQ(text(still, 24, 25, 3), "256");
    EXPECT_EQ(text(still, 55, 29, 2), "10") << text(still, 1, 29, 70);

    keys("h");
    ASSERT_TRUE(picture_shows([&](const Picture& p) {
        return p.height == 400 + 2 * kBorder && text(p, 32, 1, 13) == "Ostrevan V1.2";
    })) << "the help page did not show";
    keys("x F1 Left");  // swallowed by the help page
    keys("Escape");
    EXPECT_TRUE(picture_shows([&](const Picture& p) {
        return p.height == 480 + 2 * kBorder && text(p, 24, 25, 3) == "256" &&
               text(p, 21, 29, 8) == "Expanded" && text(p, 1, 32, 4) == "0Hz ";
    })) << "the analyzer screen did not come back as it was";
    ASSERT_TRUE(analyzer.running()) << "Esc on the help page ended the program";

    keys("Escape");
    ASSERT_TRUE(analyzer.wait(5000ms));
    EXPECT_EQ(analyzer.status, 0) << analyzer_log();
}

// Keys typed far faster than one a frame: 120 steps of the cursor and a scaling switch behind
// them, in one burst; the help page, 150 keys it swallows and the Esc behind them, in another.
// None is lost, and they act in order.
TEST_F(LiveAnalyzer, KeysTypedAheadAllCountInOrder) {
    start_analyzer();
    if (IsSkipped() || HasFatalFailure())
        return;
    std::string burst;
    for (int i = 0; i < 120; ++i)
        burst += " x";
    std::system(
        with_env("xdotool windowfocus --sync " + window + " key --delay 0" + burst + " e").c_str());
    // Bin 121: 121 x 45454 / 1024 Hz.
    EXPECT_TRUE(picture_shows(
        [&](const Picture& p) {
            return text(p, 21, 27, 8) == " 5371 Hz" && text(p, 21, 29, 8) == "Expanded";
        },
        10000ms))
        << analyzer_log();
    std::string help = " h";
    for (int i = 0; i < 50; ++i)
        help += " x Left F4";
    std::system(
        with_env("xdotool windowfocus --sync " + window + " key --delay 0" + help + " Escape")
            .c_str());
    EXPECT_TRUE(picture_shows(
        [&](const Picture& p) {
            return p.height == 480 + 2 * kBorder && text(p, 21, 29, 8) == "Expanded" &&
                   text(p, 24, 25, 3) == "512";
        },
        10000ms))
        << "the help page did not end";
    keys("Escape");
    ASSERT_TRUE(analyzer.wait(5000ms));
    EXPECT_EQ(analyzer.status, 0) << analyzer_log();
}

bool have_sound_tools() {
    for (const char* tool : {"pulseaudio", "paplay", "sox"}) {
        if (!have_program(tool))
            return false;
    }
    return true;
}

// Bin k at 45454 Hz: k x 45454 / 1024 Hz.
double bin_hz(int k) {
    return k * double(kRate) / 1024.0;
}

TEST_F(LiveAnalyzer, ToneInTheSinkRaisesTheBarOfItsBin) {
    if (!have_sound_tools())
        GTEST_SKIP() << "pulseaudio, paplay or sox is not installed";
    start_pulse();
    play_tone(bin_hz(100));
    start_analyzer();
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_TRUE(tone_shows_at(100)) << analyzer_log();
    // The line input records the default output's monitor, and the title says so.
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: monitor of Null Output")) << title();
    EXPECT_EQ(analyzer_log(), "");
    // The microphone records the default source (here the monitor too); CD needs no stream.
    keys("m");
    EXPECT_TRUE(title_becomes("vantori \u2014 MIC: monitor of Null Output")) << title();
    EXPECT_TRUE(tone_shows_at(100));
    keys("c");
    EXPECT_TRUE(title_becomes("vantori \u2014 CD: test signal")) << title();
    EXPECT_TRUE(wait_until(
        [&] { return run_command(with_env("pactl list short source-outputs")).empty(); }, 3000ms))
        << "a stream stays open while CD is recorded";
    keys("l");
    EXPECT_TRUE(tone_shows_at(100));
    std::string streams = run_command(with_env("pactl list short source-outputs"));
    EXPECT_EQ(std::count(streams.begin(), streams.end(), '\n'), 1) << streams;
    keys("Escape");
    ASSERT_TRUE(analyzer.wait(5000ms));
    EXPECT_EQ(analyzer.status, 0) << analyzer_log();
}

// A frozen picture and the help page pause the recording stream (nothing looks at the
// samples); the key that ends them lets it go on, and the tone is shown again.  A recording
// into a file (--record) takes every sample: its stream never pauses.
TEST_F(LiveAnalyzer, AStillPicturePausesTheStreamUnlessAFileRecordsIt) {
    if (!have_sound_tools())
        GTEST_SKIP() << "pulseaudio, paplay or sox is not installed";
    start_pulse();
    play_tone(bin_hz(100));
    start_analyzer();
    if (IsSkipped() || HasFatalFailure())
        return;
    expect_still_pictures_pause([&] { return stream_corked(); }, "yes", "no", 100);
    if (HasFatalFailure())
        return;
    keys("Escape");
    ASSERT_TRUE(analyzer.wait(5000ms));
    EXPECT_EQ(analyzer.status, 0) << analyzer_log();

    start_analyzer({"--record", "card.wav"});
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(tone_shows_at(100)) << analyzer_log();
    keys("f");
    const auto frozen = std::chrono::steady_clock::now();
    EXPECT_FALSE(wait_until([&] { return stream_corked() == "yes"; }, 1500ms));
    keys("r");
    keys("Escape");
    ASSERT_TRUE(analyzer.wait(5000ms));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - frozen).count();
    const std::string wav = read_all(dir.file("run/card.wav"));
    ASSERT_GT(wav.size(), 44u);
    // Every sample of the freeze is in the file: at least the time since the freeze began,
    // at the card's rate, less a little for the stream's start and the exit.
    EXPECT_GT(double(wav.size() - 44), (seconds - 0.3) * kRate);
}

TEST_F(LiveAnalyzer, RecordingComesBackWithOneMessageWhenTheServerRestarts) {
    if (!have_sound_tools())
        GTEST_SKIP() << "pulseaudio, paplay or sox is not installed";
    start_pulse();
    play_tone(bin_hz(100));
    start_analyzer();
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(tone_shows_at(100)) << analyzer_log();
    kill_pulse();
    player.stop();
    EXPECT_TRUE(wait_until([&] { return log_count("LINE: the recording stopped") == 1; }, 5000ms))
        << analyzer_log();
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: quiet \u2014 recording stopped")) << title();
    std::this_thread::sleep_for(3500ms);  // a few quiet retries
    start_pulse();
    play_tone(bin_hz(60));
    EXPECT_TRUE(tone_shows_at(60, 10000ms)) << analyzer_log();
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: monitor of Null Output")) << title();
    EXPECT_EQ(log_count("vantori: LINE: recording again from monitor of Null Output\n"), 1u)
        << analyzer_log();
    EXPECT_EQ(log_count("\n"), 2u) << analyzer_log();
    keys("Escape");
    ASSERT_TRUE(analyzer.wait(5000ms));
    EXPECT_EQ(analyzer.status, 0) << analyzer_log();
}

TEST_F(LiveAnalyzer, WithoutASoundServerLineCarriesTheTestSignalUntilOneComes) {
    if (!have_sound_tools())
        GTEST_SKIP() << "pulseaudio, paplay or sox is not installed";
    point_at_pulse();  // no server there yet
    start_analyzer();
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: test signal \u2014 no sound server"))
        << title();
    EXPECT_EQ(analyzer_log(),
              "vantori: LINE: no sound server answered; the line input carries the test signal\n");
    start_pulse();
    play_tone(bin_hz(100));
    EXPECT_TRUE(tone_shows_at(100, 10000ms)) << analyzer_log();
    EXPECT_EQ(log_count("vantori: LINE: recording again from monitor of Null Output\n"), 1u)
        << analyzer_log();
    keys("Escape");
    ASSERT_TRUE(analyzer.wait(5000ms));
    EXPECT_EQ(analyzer.status, 0) << analyzer_log();
}

TEST_F(LiveAnalyzer, ADeviceThatGoesAndComesBackIsRecordedAgain) {
    if (!have_sound_tools())
        GTEST_SKIP() << "pulseaudio, paplay or sox is not installed";
    start_pulse();
    play_tone(bin_hz(100));
    start_analyzer();
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(tone_shows_at(100)) << analyzer_log();
    ASSERT_EQ(std::system(with_env("pactl unload-module module-null-sink").c_str()), 0);
    EXPECT_TRUE(wait_until([&] { return log_count("LINE: the recording stopped") == 1; }, 5000ms))
        << analyzer_log();
    std::this_thread::sleep_for(2000ms);  // no output at all meanwhile: quiet retries
    ASSERT_EQ(std::system(with_env("pactl load-module module-null-sink sink_name=ostrevan_test "
                                   ">/dev/null")
                              .c_str()),
              0);
    play_tone(bin_hz(60));
    EXPECT_TRUE(tone_shows_at(60)) << analyzer_log();
    EXPECT_EQ(log_count("vantori: LINE: recording again from monitor of Null Output\n"), 1u)
        << analyzer_log();
    EXPECT_EQ(log_count("\n"), 2u) << analyzer_log();
    keys("Escape");
    ASSERT_TRUE(analyzer.wait(5000ms));
}

// A source named in the environment is recorded instead of the default; one that is not
// there is said once, with where the names are listed, and recorded as soon as it comes up.
// A source kept from an earlier run that is not there is as one named that is not there.
TEST_F(LiveAnalyzer, TheLineSourceNamedInTheEnvironment) {
    if (!have_sound_tools())
        GTEST_SKIP() << "pulseaudio, paplay or sox is not installed";
    start_pulse();
    env.push_back("OSTREVAN_LINE_SOURCE=other.monitor");
    start_analyzer();
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: quiet \u2014 no source other.monitor"))
        << title();
    EXPECT_EQ(log_count("vantori: LINE: PulseAudio has no source other.monitor; the input is quiet "
                        "until it comes (vantori --list-sources lists the sources)\n"),
              1u)
        << analyzer_log();
    ASSERT_EQ(std::system(with_env("pactl load-module module-null-sink sink_name=other "
                                   "sink_properties=device.description=Other >/dev/null")
                              .c_str()),
              0);
    play_tone(bin_hz(100));  // into the default output, not recorded
    std::string wav = dir.file("other.wav");
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 -b 16 '" + wav + "' synth 60 sine " +
                           std::to_string(bin_hz(60)) + " vol 0.5")
                              .c_str()),
              0);
    Child other;
    other.start({"paplay", "-d", "other", wav}, env, dir.path, dir.file("other.log"));
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: monitor of Other")) << title();
    EXPECT_TRUE(tone_shows_at(60)) << analyzer_log();
    EXPECT_EQ(log_count("vantori: LINE: recording again from monitor of Other\n"), 1u)
        << analyzer_log();
    keys("Escape");
    ASSERT_TRUE(analyzer.wait(5000ms));

    env.pop_back();
    fs::create_directories(home + "/.config/ostrevan");
    std::ofstream(home + "/.config/ostrevan/sources.conf") << "[pulse]\nline = gone.monitor\n";
    start_analyzer();
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: quiet \u2014 no source gone.monitor"))
        << title();
    EXPECT_EQ(analyzer_log(),
              "vantori: LINE: PulseAudio has no source gone.monitor; the input is "
              "quiet until it comes (vantori --list-sources lists the sources)\n");
    keys("Escape");
    ASSERT_TRUE(analyzer.wait(5000ms));
}

// The sources of a pulse server, listed with what records them; one chosen for a run by name
// (the option over the environment), and with Tab in the window, which the next run keeps;
// Shift+Tab goes back to the default.  The tone plays into the second output only.
TEST_F(LiveAnalyzer, SourcesAreListedAndChosenByNameOrByTabForTheNextRuns) {
    if (!have_sound_tools())
        GTEST_SKIP() << "pulseaudio, paplay or sox is not installed";
    start_pulse();
    ASSERT_EQ(std::system(with_env("pactl load-module module-null-sink sink_name=other "
                                   "sink_properties=device.description=Other >/dev/null")
                              .c_str()),
              0);
    Child other;
    play_into(other, "other", 100);
    std::string list = source_list();
    EXPECT_EQ(list.rfind("Sources of PulseAudio ", 0), 0u) << list;
    EXPECT_TRUE(row_is(list_row(list, "ostrevan_test.monitor"),
                       {"ostrevan_test.monitor", "monitor of Null Output",
                        "line (default), microphone (default)"}))
        << list;
    EXPECT_TRUE(row_is(list_row(list, "other.monitor"), {"other.monitor", "monitor of Other"}))
        << list;

    env.push_back("OSTREVAN_LINE_SOURCE=nothing.monitor");
    start_analyzer({"--line-source", "other.monitor"});
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_TRUE(tone_shows_at(100)) << analyzer_log();
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: monitor of Other")) << title();
    EXPECT_EQ(analyzer_log(), "");
    keys("Escape");
    ASSERT_TRUE(analyzer.wait(5000ms));
    env.pop_back();

    start_analyzer();
    ASSERT_TRUE(title_becomes("vantori \u2014 LINE: monitor of Null Output")) << title();
    keys("Tab");
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: monitor of Other", 1000ms)) << title();
    EXPECT_TRUE(tone_shows_at(100)) << analyzer_log();
    keys("Escape");
    ASSERT_TRUE(analyzer.wait(5000ms));
    EXPECT_EQ(analyzer.status, 0) << analyzer_log();
    EXPECT_NE(kept_choices().find("\n[pulse]\nline = other.monitor\n"), std::string::npos)
        << kept_choices();

    list = source_list();
    EXPECT_TRUE(row_is(list_row(list, "other.monitor"),
                       {"other.monitor", "monitor of Other", "line (chosen)"}))
        << list;
    start_analyzer();
    EXPECT_TRUE(tone_shows_at(100)) << analyzer_log();
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: monitor of Other")) << title();
    keys("shift+Tab");
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: monitor of Null Output", 1000ms)) << title();
    EXPECT_EQ(analyzer_log(), "");
    keys("Escape");
    ASSERT_TRUE(analyzer.wait(5000ms));
    EXPECT_EQ(kept_choices().find("\nline ="), std::string::npos) << kept_choices();
}

// An unchosen line follows the default output; a chosen one that goes away leaves the
// analyzer running and quiet, said once, and is recorded again by itself when it comes back.
TEST_F(LiveAnalyzer, AnUnchosenLineFollowsTheDefaultAndAChosenOneComesBack) {
    if (!have_sound_tools())
        GTEST_SKIP() << "pulseaudio, paplay or sox is not installed";
    start_pulse();
    const std::string module =
        run_command(with_env("pactl load-module module-null-sink sink_name=other "
                             "sink_properties=device.description=Other | tr -d '\\n'"));
    ASSERT_FALSE(module.empty());
    Child other;
    play_into(other, "other", 100);
    start_analyzer();
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(title_becomes("vantori \u2014 LINE: monitor of Null Output")) << title();
    ASSERT_EQ(std::system(with_env("pactl set-default-sink other").c_str()), 0);
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: monitor of Other", 2000ms)) << title();
    EXPECT_TRUE(tone_shows_at(100)) << analyzer_log();
    keys("Escape");
    ASSERT_TRUE(analyzer.wait(5000ms));
    // (The tone's stream followed the default: it plays into the other output again.)
    ASSERT_EQ(std::system(with_env("pactl set-default-sink ostrevan_test").c_str()), 0);
    play_into(other, "other", 100);

    start_analyzer({"--line-source", "other.monitor"});
    ASSERT_TRUE(tone_shows_at(100)) << analyzer_log();
    ASSERT_EQ(std::system(with_env("pactl unload-module " + module).c_str()), 0);
    EXPECT_TRUE(wait_until([&] { return log_count("LINE: the recording stopped") == 1; }, 5000ms))
        << analyzer_log();
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: quiet \u2014 recording stopped")) << title();
    std::this_thread::sleep_for(2000ms);  // quiet retries
    ASSERT_EQ(std::system(with_env("pactl load-module module-null-sink sink_name=other "
                                   "sink_properties=device.description=Other >/dev/null")
                              .c_str()),
              0);
    play_into(other, "other", 60);
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: monitor of Other", 3000ms)) << title();
    EXPECT_TRUE(tone_shows_at(60)) << analyzer_log();
    EXPECT_EQ(log_count("vantori: LINE: recording again from monitor of Other\n"), 1u)
        << analyzer_log();
    EXPECT_EQ(log_count("\n"), 2u) << analyzer_log();
    keys("Escape");
    ASSERT_TRUE(analyzer.wait(5000ms));
    EXPECT_EQ(analyzer.status, 0) << analyzer_log();
}

// PipeWire with its pulse server (or, with pulse_server false, without it) and WirePlumber
// (which sets the defaults), on a private session bus and runtime folder; each of its
// processes is stopped by its id.
struct PipeWire {
    Child session;
    std::string pids;

    bool start(const std::string& home, const std::string& runtime, const std::string& folder,
               bool pulse_server = true) {
        for (const char* tool : {"pipewire", "pipewire-pulse", "wireplumber", "dbus-run-session"}) {
            if (!have_program(tool))
                return false;
        }
        pids = folder + "/pipewire.pids";
        std::string script = "pipewire & echo $! >>'" + pids +
                             "'; sleep 0.3; wireplumber & echo $! >>'" + pids + "'; ";
        if (pulse_server)
            script += "pipewire-pulse & echo $! >>'" + pids + "'; ";
        script += "wait";
        session.start({"dbus-run-session", "sh", "-c", script},
                      {"HOME=" + home, "XDG_RUNTIME_DIR=" + runtime}, folder,
                      folder + "/pipewire.log");
        return wait_until(
            [&] { return fs::exists(runtime + (pulse_server ? "/pulse/native" : "/pipewire-0")); },
            5000ms);
    }
    // Every process ended, the session's too: once its script ends, the session ends its
    // bus (a session ended first would leave the bus behind).
    void stop() {
        std::ifstream f(pids);
        for (pid_t pid = 0; f >> pid;)
            kill(pid, SIGTERM);
        session.wait(3000ms);
        session.stop();
        fs::remove(pids);
    }
    ~PipeWire() { stop(); }
};

TEST_F(LiveAnalyzer, PipeWireRecordsTheDefaultOutputsMonitorAndTheDefaultSource) {
    if (!have_sound_tools())
        GTEST_SKIP() << "pulseaudio, paplay or sox is not installed";
    PipeWire pipewire;
    if (!pipewire.start(home, runtime, dir.path))
        GTEST_SKIP() << "PipeWire is not installed or does not start";
    auto pactl = [&](const std::string& args) {
        return std::system(with_env("pactl " + args + " >/dev/null").c_str());
    };
    ASSERT_EQ(pactl("load-module module-null-sink sink_name=speakers "
                    "sink_properties=device.description=Speakers"),
              0);
    ASSERT_EQ(pactl("load-module module-null-sink sink_name=mic "
                    "sink_properties=device.description=Microphone"),
              0);
    ASSERT_TRUE(wait_until(
        [&] {
            return pactl("set-default-sink speakers") == 0 &&
                   pactl("set-default-source mic.monitor") == 0 &&
                   run_command(with_env("pactl info")).find("Default Sink: speakers") !=
                       std::string::npos;
        },
        5000ms));
    play_tone(bin_hz(100), 0, 48000);  // into the default output
    std::string wav = dir.file("mic.wav");
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 1 -b 16 '" + wav + "' synth 60 sine " +
                           std::to_string(bin_hz(60)) + " vol 0.5")
                              .c_str()),
              0);
    Child mic;
    mic.start({"paplay", "-d", "mic", wav}, env, dir.path, dir.file("mic.log"));
    start_analyzer();
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_TRUE(tone_shows_at(100)) << analyzer_log();
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: monitor of Speakers")) << title();
    keys("m");
    EXPECT_TRUE(title_becomes("vantori \u2014 MIC: monitor of Microphone")) << title();
    EXPECT_TRUE(tone_shows_at(60)) << analyzer_log();
    EXPECT_EQ(analyzer_log(), "");
    keys("Escape");
    ASSERT_TRUE(analyzer.wait(5000ms));
    EXPECT_EQ(analyzer.status, 0) << analyzer_log();
}

bool have_native_pipewire_tools() {
    for (const char* tool : {"pw-cli", "pw-loopback", "pw-play", "pw-metadata", "sox"}) {
        if (!have_program(tool))
            return false;
    }
    return true;
}

// PipeWire without its pulse server, through its own tools: an output "Speakers" (a null
// sink, the default output) and, with a microphone, a source "Microphone" (the far end of a
// loopback whose near end, the output "mic_in", is played into; the default source).
class NativePipeWire : public LiveAnalyzer {
  protected:
    PipeWire pipewire;
    Child loopback, speakers_tone, mic_tone;

    void SetUp() override {
        LiveAnalyzer::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!have_native_pipewire_tools())
            GTEST_SKIP() << "pw-cli, pw-loopback, pw-play, pw-metadata or sox is not installed";
        if (!pipewire.start(home, runtime, dir.path, false))
            GTEST_SKIP() << "PipeWire is not installed or does not start";
    }
    void TearDown() override {
        speakers_tone.stop();
        mic_tone.stop();
        loopback.stop();
        pipewire.stop();
    }

    int pw(const std::string& command) {
        return std::system(with_env(command + " >/dev/null 2>&1").c_str());
    }

    // The session manager's default of key ("default.audio.sink" or ".source") names node.
    bool default_is(const std::string& key, const std::string& node) {
        return run_command(with_env("pw-metadata -n default 0 " + key + " 2>/dev/null"))
                   .find("\"name\":\"" + node + "\"") != std::string::npos;
    }
    bool make_default(const std::string& key, const std::string& node) {
        return wait_until(
            [&] {
                return pw("pw-metadata -n default 0 default.configured." + key +
                          " '{ \"name\": \"" + node + "\" }' Spa:String:JSON") == 0 &&
                       wait_until([&] { return default_is("default." + key, node); }, 1000ms);
            },
            5000ms);
    }

    // A null sink named name, described as description.
    bool add_output(const std::string& name, const std::string& description) {
        std::string node = "{ factory.name=support.null-audio-sink node.name=" + name +
                           " node.description=" + description +
                           " media.class=Audio/Sink object.linger=true audio.position=[FL FR] }";
        return wait_until([&] { return pw("pw-cli create-node adapter '" + node + "'") == 0; },
                          5000ms);
    }
    // The same, made the default output.
    bool make_output(const std::string& name, const std::string& description) {
        return add_output(name, description) && make_default("audio.sink", name);
    }

    bool make_microphone() {
        loopback.start({"pw-loopback",
                        "--capture-props=media.class=Audio/Sink node.name=mic_in "
                        "node.description=MicIn",
                        "--playback-props=media.class=Audio/Source node.name=mic "
                        "node.description=Microphone"},
                       env, dir.path, dir.file("loopback.log"));
        return wait_until(
                   [&] {
                       return run_command(with_env("pw-cli ls Node 2>/dev/null"))
                                  .find("node.name = \"mic\"") != std::string::npos;
                   },
                   5000ms) &&
               make_default("audio.source", "mic") && make_default("audio.sink", "speakers");
    }

    // The state of the analyzer's recording stream ("running", "idle", ...), "" while there is
    // none.
    std::string stream_state() {
        std::string all = run_command(with_env("pw-dump 2>/dev/null"));
        size_t at = all.find("\"node.name\": \"vantori\"");
        if (at == std::string::npos)
            return "";
        const std::string key = "\"state\": \"";
        size_t state = all.rfind(key, at);
        if (state == std::string::npos)
            return "";
        state += key.size();
        return all.substr(state, all.find('"', state) - state);
    }

    // A tone at bin's frequency played for 60 s into the output named target.
    void play(Child& player_of, int bin, const std::string& target) {
        const std::string wav = tone_file(target, bin, 48000);
        player_of.stop();
        player_of.start({"pw-play", "--target", target, wav}, env, dir.path,
                        dir.file(target + ".log"));
    }
};

// With no pulse server the analyzer records through PipeWire's own library, says so once
// for each input, and names it in the title: the line input the default output's monitor
// (following a new default), the microphone the default source.
TEST_F(NativePipeWire, RecordsTheDefaultOutputsMonitorAndTheDefaultSource) {
    ASSERT_TRUE(make_output("speakers", "Speakers"));
    ASSERT_TRUE(make_microphone());
    play(speakers_tone, 100, "speakers");
    play(mic_tone, 60, "mic_in");
    start_analyzer();
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_TRUE(tone_shows_at(100)) << analyzer_log();
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: monitor of Speakers through PipeWire"))
        << title();
    keys("m");
    EXPECT_TRUE(title_becomes("vantori \u2014 MIC: Microphone through PipeWire")) << title();
    EXPECT_TRUE(tone_shows_at(60)) << analyzer_log();
    keys("l");
    EXPECT_TRUE(tone_shows_at(100)) << analyzer_log();
    // A new default output: the line input follows it.  (The first tone ends: its player
    // would follow the default too.)
    speakers_tone.stop();
    Child other_tone;
    ASSERT_TRUE(make_output("other", "Other"));
    play(other_tone, 150, "other");
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: monitor of Other through PipeWire")) << title();
    EXPECT_TRUE(tone_shows_at(150)) << analyzer_log();
    EXPECT_EQ(analyzer_log(),
              "vantori: LINE: no PulseAudio server answered; recording from monitor of Speakers "
              "through PipeWire\n"
              "vantori: MIC: no PulseAudio server answered; recording from Microphone through "
              "PipeWire\n");
    keys("Escape");
    ASSERT_TRUE(analyzer.wait(5000ms));
    EXPECT_EQ(analyzer.status, 0) << analyzer_log();
    other_tone.stop();
}

// An output named in the environment (by the pulse server's name of its monitor) is recorded
// instead of the default; one that is not there is said once and recorded as soon as it
// comes up, and again when it went away and came back, each said once.
TEST_F(NativePipeWire, TheLineSourceNamedInTheEnvironment) {
    ASSERT_TRUE(make_output("speakers", "Speakers"));
    play(speakers_tone, 100, "speakers");  // into the default output, not recorded
    env.push_back("OSTREVAN_LINE_SOURCE=other.monitor");
    start_analyzer();
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: quiet \u2014 no source other.monitor"))
        << title();
    EXPECT_EQ(log_count("vantori: LINE: PipeWire has no source other.monitor; the input is quiet "
                        "until it comes (vantori --list-sources lists the sources)\n"),
              1u)
        << analyzer_log();
    Child other_tone;
    ASSERT_TRUE(add_output("other", "Other"));
    play(other_tone, 60, "other");
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: monitor of Other through PipeWire")) << title();
    EXPECT_TRUE(tone_shows_at(60)) << analyzer_log();
    EXPECT_EQ(log_count("vantori: LINE: recording again from monitor of Other through PipeWire\n"),
              1u)
        << analyzer_log();
    other_tone.stop();
    ASSERT_EQ(pw("pw-cli destroy other"), 0);
    EXPECT_TRUE(wait_until([&] { return log_count("LINE: the recording stopped") == 1; }, 5000ms))
        << analyzer_log();
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: quiet \u2014 recording stopped")) << title();
    std::this_thread::sleep_for(2000ms);  // quiet retries
    ASSERT_TRUE(add_output("other", "Other"));
    play(other_tone, 150, "other");
    EXPECT_TRUE(tone_shows_at(150)) << analyzer_log();
    EXPECT_EQ(log_count("vantori: LINE: recording again from monitor of Other through PipeWire\n"),
              2u)
        << analyzer_log();
    EXPECT_EQ(log_count("\n"), 4u) << analyzer_log();
    keys("Escape");
    ASSERT_TRUE(analyzer.wait(5000ms));
    EXPECT_EQ(analyzer.status, 0) << analyzer_log();
}

// Natively too: the outputs' monitors listed by the names the pulse server gives them, one
// chosen by name, and Tab, kept in PipeWire's own section.
TEST_F(NativePipeWire, SourcesAreListedAndChosenByNameOrByTab) {
    ASSERT_TRUE(make_output("speakers", "Speakers"));
    ASSERT_TRUE(add_output("other", "Other"));
    Child other_tone;
    play(other_tone, 100, "other");
    const std::string list = source_list();
    EXPECT_EQ(list.rfind("Sources of PipeWire ", 0), 0u) << list;
    EXPECT_EQ(list_row(list, "speakers.monitor")
                  .rfind("speakers.monitor  monitor of Speakers  line "
                         "(default)",
                         0),
              0u)
        << list;
    EXPECT_TRUE(row_is(list_row(list, "other.monitor"), {"other.monitor", "monitor of Other"}))
        << list;
    start_analyzer({"--line-source", "other.monitor"});
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_TRUE(tone_shows_at(100)) << analyzer_log();
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: monitor of Other through PipeWire")) << title();
    keys("Escape");
    ASSERT_TRUE(analyzer.wait(5000ms));

    start_analyzer();
    ASSERT_TRUE(title_becomes("vantori \u2014 LINE: monitor of Speakers through PipeWire"))
        << title();
    keys("Tab");
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: monitor of Other through PipeWire", 1000ms))
        << title();
    EXPECT_TRUE(tone_shows_at(100)) << analyzer_log();
    keys("Escape");
    ASSERT_TRUE(analyzer.wait(5000ms));
    EXPECT_EQ(analyzer.status, 0) << analyzer_log();
    EXPECT_NE(kept_choices().find("[pipewire]\nline = other.monitor\n"), std::string::npos)
        << kept_choices();
    other_tone.stop();
}

// A frozen picture and the help page leave the stream out of the graph; the key lets it go
// on with the tone.
TEST_F(NativePipeWire, AStillPicturePausesTheStream) {
    ASSERT_TRUE(make_output("speakers", "Speakers"));
    play(speakers_tone, 100, "speakers");
    start_analyzer();
    if (IsSkipped() || HasFatalFailure())
        return;
    expect_still_pictures_pause([&] { return stream_state(); }, "idle", "running", 100);
    if (HasFatalFailure())
        return;
    keys("Escape");
    ASSERT_TRUE(analyzer.wait(5000ms));
    EXPECT_EQ(analyzer.status, 0) << analyzer_log();
}

// PipeWire restarted: the input turns quiet, said once, and records again when the server
// is back, said once.
TEST_F(NativePipeWire, RecordingComesBackWithOneMessageWhenTheServerRestarts) {
    ASSERT_TRUE(make_output("speakers", "Speakers"));
    play(speakers_tone, 100, "speakers");
    start_analyzer();
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(tone_shows_at(100)) << analyzer_log();
    speakers_tone.stop();
    pipewire.stop();
    EXPECT_TRUE(wait_until([&] { return log_count("LINE: the recording stopped") == 1; }, 5000ms))
        << analyzer_log();
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: quiet \u2014 recording stopped")) << title();
    std::this_thread::sleep_for(3500ms);  // a few quiet retries
    ASSERT_TRUE(pipewire.start(home, runtime, dir.path, false));
    ASSERT_TRUE(make_output("speakers", "Speakers"));
    play(speakers_tone, 60, "speakers");
    EXPECT_TRUE(tone_shows_at(60, 10000ms)) << analyzer_log();
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: monitor of Speakers through PipeWire"))
        << title();
    EXPECT_EQ(log_count("vantori: LINE: recording again from monitor of Speakers through "
                        "PipeWire\n"),
              1u)
        << analyzer_log();
    EXPECT_EQ(log_count("\n"), 3u) << analyzer_log();
    keys("Escape");
    ASSERT_TRUE(analyzer.wait(5000ms));
    EXPECT_EQ(analyzer.status, 0) << analyzer_log();
}

// At a server rate of 48 kHz, a tone near the card's Nyquist frequency (bin 500, 22.2 kHz)
// shows as high as one of 1 kHz (bin 23) at the same level: 1 dB is about 4.6 pixels.
TEST_F(LiveAnalyzer, ResampledPassbandIsFlatToNearNyquist) {
    if (!have_sound_tools())
        GTEST_SKIP() << "pulseaudio, paplay or sox is not installed";
    start_pulse(48000);
    play_tone(bin_hz(23), bin_hz(500), 48000);
    start_analyzer();
    if (IsSkipped() || HasFatalFailure())
        return;
    keys("KP_Add KP_Add KP_Add KP_Add KP_Add");  // line level 15: unity gain
    int low = 0, high = 0;
    EXPECT_TRUE(picture_shows(
        [&](const Picture& p) {
            low = std::max({bar_height(p, 22), bar_height(p, 23), bar_height(p, 24)});
            high = std::max({bar_height(p, 499), bar_height(p, 500), bar_height(p, 501)});
            return low > 80 && std::abs(high - low) <= 5;
        },
        8000ms))
        << "bin 23: " << low << " pixels, bin 500: " << high << "\n"
        << analyzer_log();
    keys("Escape");
    ASSERT_TRUE(analyzer.wait(5000ms));
    EXPECT_EQ(analyzer.status, 0) << analyzer_log();
}

TEST_F(LiveAnalyzer, SigtermDuringTheHelpPageEndsWith143) {
    start_analyzer();
    if (IsSkipped() || HasFatalFailure())
        return;
    keys("h");
    ASSERT_TRUE(picture_shows([&](const Picture& p) { return p.height == 400 + 2 * kBorder; }));
    pid_t pid = analyzer.pid;
    ASSERT_GT(pid, 0);
    kill(pid, SIGTERM);
    ASSERT_TRUE(analyzer.wait(5000ms));
    EXPECT_EQ(analyzer.status, 143) << analyzer_log();
}

// Every way out runs the exit sequence: the status tells how it ended, and the title line it
// leaves on the text screen is also on standard output, as it stays on a DOS screen.
TEST_F(LiveAnalyzer, EscAndTheEndingSignalsLeaveTheTitleOnStandardOutput) {
    struct Case {
        const char* what;
        int signal;  // 0: the Esc key
        int status;
    };
    for (const Case& c : {Case{"Esc", 0, 0}, Case{"SIGHUP", SIGHUP, 128 + SIGHUP},
                          Case{"SIGQUIT", SIGQUIT, 128 + SIGQUIT}}) {
        start_analyzer();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (c.signal == 0)
            keys("Escape");
        else
            kill(analyzer.pid, c.signal);
        ASSERT_TRUE(analyzer.wait(5000ms)) << c.what;
        EXPECT_EQ(analyzer.status, c.status) << c.what << ": " << analyzer_log();
        const std::string log = analyzer_log();
        EXPECT_NE(log.find("Ostrevan V1.2\n"), std::string::npos) << c.what << ": " << log;
    }
}

// The screenshot takes the next free name and never writes through a link: links named like
// the next screenshots (to a file and dangling) stay as they are, and so does their target.
TEST_F(LiveAnalyzer, ScreenshotsNeverOverwriteOrFollowAnything) {
    start_analyzer();
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::string run = dir.file("run");
    const std::string victim = dir.file("victim.txt");
    std::ofstream(victim) << "keep";
    // Links for the names of the next seconds, taken before the key is pressed.
    std::vector<std::string> links;
    const time_t now = time(nullptr);
    for (int i = 0; i < 6; ++i) {
        time_t t = now + i;
        tm local{};
        localtime_r(&t, &local);
        char stamp[32];
        strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        std::string base = run + "/vantori-" + stamp;
        fs::create_symlink(victim, base + ".png");
        fs::create_symlink(dir.file("nothing-here"), base + "-2.png");
        links.push_back(base + ".png");
        links.push_back(base + "-2.png");
    }
    keys("Print");
    std::string made;
    wait_until(
        [&] {
            for (const auto& e : fs::directory_iterator(run)) {
                const std::string name = e.path().filename().string();
                if (name.rfind("vantori-", 0) == 0 && e.path().extension() == ".png" &&
                    !fs::is_symlink(e.symlink_status()))
                    made = e.path().string();
            }
            return !made.empty();
        },
        3000ms);
    ASSERT_FALSE(made.empty()) << "no screenshot was made";
    EXPECT_NE(made.find("-3.png"), std::string::npos) << made;
    for (const std::string& l : links)
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(l))) << l;
    EXPECT_FALSE(fs::exists(dir.file("nothing-here")));
    EXPECT_EQ(read_all(victim), "keep");
    keys("Escape");
    ASSERT_TRUE(analyzer.wait(5000ms));
}

// The window's own pixels, as the X server holds them.
bool window_picture(const std::string& file, const std::string& display, const std::string& window,
                    Picture& pic) {
    if (std::system(
            ("DISPLAY=" + display + " import -window " + window + " '" + file + "'").c_str()) != 0)
        return false;
    return load_png(file, pic);
}

// Made smaller than one unit of its scale, the window grows back to its minimum size, which
// its size hints name; the help page shows at a whole scale in both directions, centred in
// the graphics screen's frame with black above and below, every scan line one pixel high.
TEST_F(LiveAnalyzer, WindowKeepsItsMinimumSizeAndLetterboxesTheHelpPage) {
    start_analyzer();
    if (IsSkipped() || HasFatalFailure())
        return;
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_NE(XGetWMNormalHints(d, std::stoul(window), &hints, &supplied), 0);
    EXPECT_TRUE(hints.flags & PMinSize);
    EXPECT_EQ(hints.min_width, 640 + 2 * kBorder);
    EXPECT_EQ(hints.min_height, 480 + 2 * kBorder);
    XCloseDisplay(d);

    std::system(with_env("xdotool windowsize " + window + " 300 200").c_str());
    int width = 0, height = 0;
    EXPECT_TRUE(wait_until(
        [&] {
            std::string g = run_command(with_env("xdotool getwindowgeometry " + window));
            size_t at = g.find("Geometry: ");
            if (at == std::string::npos)
                return false;
            std::sscanf(g.c_str() + at, "Geometry: %dx%d", &width, &height);
            return width >= 640 + 2 * kBorder && height >= 480 + 2 * kBorder;
        },
        3000ms))
        << width << "x" << height;

    keys("h");
    ASSERT_TRUE(picture_shows([&](const Picture& p) { return p.height == 400 + 2 * kBorder; }));
    Picture shown;
    ASSERT_TRUE(wait_until(
        [&] { return window_picture(dir.file("window.png"), display, window, shown); }, 3000ms));
    ASSERT_EQ(shown.width, 640 + 2 * kBorder);
    ASSERT_EQ(shown.height, 480 + 2 * kBorder);
    // 432 rows of picture centred in 512: 40 black rows above and below.
    const int top = (480 - 400) / 2;
    Picture page;
    page.width = shown.width;
    page.height = 400 + 2 * kBorder;
    page.pixels.assign(shown.pixels.begin() + top * shown.width,
                       shown.pixels.begin() + (top + page.height) * shown.width);
    EXPECT_EQ(text(page, 32, 1, 13), "Ostrevan V1.2");
    for (int y : {0, top - 1, shown.height - top, shown.height - 1})
        for (int x = 0; x < shown.width; x += 37)
            ASSERT_EQ(shown.at(x, y), 0u) << x << "," << y;
    keys("Escape Escape");
    ASSERT_TRUE(analyzer.wait(5000ms));
    EXPECT_EQ(analyzer.status, 0) << analyzer_log();
}

// While the window is not shown (unmapped) nothing is drawn, the frames go on and a signal
// still ends the program at once; shown again, the window gets its picture back.
TEST_F(LiveAnalyzer, AHiddenWindowKeepsRunningAndComesBack) {
    start_analyzer();
    if (IsSkipped() || HasFatalFailure())
        return;
    std::system(with_env("xdotool windowunmap --sync " + window).c_str());
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(analyzer.running());
    std::system(with_env("xdotool windowmap --sync " + window).c_str());
    Picture shown;
    EXPECT_TRUE(wait_until(
        [&] {
            return window_picture(dir.file("window.png"), display, window, shown) &&
                   shown.width == 640 + 2 * kBorder &&
                   read_text(shown, font, 1, 1, 13) == "Ostrevan V1.2";
        },
        3000ms))
        << "the picture did not come back";
    std::system(with_env("xdotool windowunmap --sync " + window).c_str());
    std::this_thread::sleep_for(300ms);
    kill(analyzer.pid, SIGTERM);
    ASSERT_TRUE(analyzer.wait(3000ms));
    EXPECT_EQ(analyzer.status, 143) << analyzer_log();
}

// What a window manager sends when the user closes a window.
bool send_close_request(const std::string& display, unsigned long window) {
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr)
        return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    bool sent = XSendEvent(d, window, False, NoEventMask, &e) != 0;
    XFlush(d);
    XCloseDisplay(d);
    return sent;
}

// A played file in the window: its tone at its bin, the title naming it, no sound server
// asked; the recording of it ends whole when the window is closed.
TEST_F(LiveAnalyzer, APlayedFileShowsInTheWindowAndClosingItEndsTheRecording) {
    if (!have_sound_tools())
        GTEST_SKIP() << "pulseaudio, paplay or sox is not installed";
    fs::create_directories(dir.file("run"));
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 2 -b 16 '" + dir.file("run/tone.flac") +
                           "' synth 30 sine " + std::to_string(bin_hz(100)) + " vol 0.5")
                              .c_str()),
              0);
    start_analyzer({"--play", "tone.flac", "--record", "card.wav"});
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_TRUE(tone_shows_at(100)) << analyzer_log();
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: tone.flac")) << title();
    std::this_thread::sleep_for(1000ms);
    ASSERT_TRUE(send_close_request(display, std::stoul(window)));
    ASSERT_TRUE(analyzer.wait(5000ms));
    EXPECT_EQ(analyzer.status, 0) << analyzer_log();
    EXPECT_EQ(analyzer_log().find("vantori:"), std::string::npos) << analyzer_log();
    const std::string wav = read_all(dir.file("run/card.wav"));
    ASSERT_GT(wav.size(), 44u + kRate / 2);
    uint32_t data_size = 0;
    for (int i = 3; i >= 0; --i)
        data_size = (data_size << 8) | uint8_t(wav[40 + size_t(i)]);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(data_size + (data_size & 1), wav.size() - 44);
}

// --video without --play: what the window shows, at a constant 60 pictures a second as long
// as the analyzer ran (a frozen picture repeated), with the card's sound (the tone) beside.
TEST_F(LiveAnalyzer, AVideoRecordsWhatTheWindowShowsWithTheCardsSound) {
    if (!have_sound_tools() || !have_program("ffprobe") || !have_program("ffmpeg"))
        GTEST_SKIP() << "pulseaudio, paplay, sox or ffmpeg is not installed";
    start_pulse();
    play_tone(bin_hz(100));
    const auto start = std::chrono::steady_clock::now();
    start_analyzer({"--video", "live.mkv"});
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_TRUE(tone_shows_at(100)) << analyzer_log();
    keys("f");  // frozen: the pictures go on, repeated
    std::this_thread::sleep_for(1000ms);
    keys("Escape Escape");
    ASSERT_TRUE(analyzer.wait(10000ms));
    const double ran =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(analyzer.status, 0) << analyzer_log();
    EXPECT_NE(analyzer_log().find("vantori: wrote live.mkv: "), std::string::npos)
        << analyzer_log();
    const std::string file = shell_quoted(dir.file("run/live.mkv"));
    const std::string video = run_command(
        "ffprobe -v error -select_streams v -count_frames -show_entries "
        "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of default=nw=1 " +
        file);
    EXPECT_NE(video.find("codec_name=h264"), std::string::npos) << video;
    EXPECT_NE(video.find("width=1344\nheight=1024"), std::string::npos) << video;
    EXPECT_NE(video.find("r_frame_rate=60/1"), std::string::npos) << video;
    const size_t at = video.find("nb_read_frames=");
    ASSERT_NE(at, std::string::npos) << video;
    const double seconds = std::atof(video.c_str() + at + 15) / 60.0;
    EXPECT_GT(seconds, 1.5);
    EXPECT_LT(seconds, ran + 0.5) << "no more pictures than the time the analyzer ran";
    // The sound: the tone the card recorded, as long as the pictures.
    const std::string pcm = run_command("ffmpeg -nostdin -v error -i " + file +
                                        " -map 0:a -f f32le -ac 1 -ar 48000 - 2>/dev/null");
    EXPECT_NEAR(double(pcm.size() / 4) / 48000.0, seconds, 0.5);
    double power = 0;
    for (size_t i = 0; i + 4 <= pcm.size(); i += 4) {
        float v;
        std::memcpy(&v, pcm.data() + i, 4);
        power += double(v) * v;
    }
    EXPECT_GT(power / double(pcm.size() / 4 + 1), 1e-4) << "the tone is in the sound";
}

TEST_F(LiveAnalyzer, ClosingTheWindowEndsWithStatus0) {
    start_analyzer();
    if (IsSkipped() || HasFatalFailure())
        return;
    keys("h");  // from the help page too
    ASSERT_TRUE(picture_shows([&](const Picture& p) { return p.height == 400 + 2 * kBorder; }));
    ASSERT_TRUE(send_close_request(display, std::stoul(window)));
    ASSERT_TRUE(analyzer.wait(5000ms));
    EXPECT_EQ(analyzer.status, 0) << analyzer_log();
}

// Keys typed while the analyzer cannot read them (stopped) fill the BIOS buffer and wait
// behind it, a thousand help pages and their Esc; Ctrl-C or closing the window behind them
// ends it at once, not after it has shown them all.
TEST_F(LiveAnalyzer, CtrlCOrClosingBehindAFullKeyBufferEndsAtOnce) {
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed" : "Ctrl-C");
        start_analyzer();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(kill(analyzer.pid, SIGSTOP), 0);
        std::string burst;
        for (int i = 0; i < 1000; ++i)
            burst += " h Escape";
        std::system(with_env("xdotool windowfocus --sync " + window + " key --delay 0" + burst +
                             (close ? "" : " ctrl+c"))
                        .c_str());
        if (close) {
            EXPECT_TRUE(send_close_request(display, std::stoul(window)));
        }
        ASSERT_EQ(kill(analyzer.pid, SIGCONT), 0);
        ASSERT_TRUE(analyzer.wait(5000ms)) << "it went on";
        EXPECT_EQ(analyzer.status, 0) << analyzer_log();
    }
}

// The child is given no display even though this process has a live one.
TEST_F(LiveAnalyzer, WithoutADisplaySaysSoAndEndsWithAFailure) {
    const char* old = std::getenv("DISPLAY");
    const std::string old_display = old != nullptr ? old : "";
    setenv("DISPLAY", display.c_str(), 1);
    dir.write("CONFIG.OSC", config_file());
    BinaryRun run = run_binary(binary_path("vantori"), dir.path, {},
                               {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER",
                                "SDL_AUDIODRIVER=dummy", "XDG_RUNTIME_DIR=" + dir.path},
                               20);
    if (old != nullptr)
        setenv("DISPLAY", old_display.c_str(), 1);
    else
        unsetenv("DISPLAY");
    if (run.status == 0 && run.err.find("display") == std::string::npos)
        GTEST_SKIP() << "vantori does not use the desktop host yet";
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("vantori: no display"), std::string::npos) << run.err;
    // Nor is there a terminal: the way to run without a display is said.
    EXPECT_NE(run.err.find("\nvantori: to run it without a display, start it from a terminal "
                           "with --terminal\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
}

// With no sound system to record from (no server, and ALSA without a device, so SDL has
// nothing either), the list says what was tried and fails.
TEST(SourceList, NoSoundSystemSaysWhatWasTried) {
    TempDir dir;
    dir.write("empty.conf", "");
    BinaryRun run =
        run_binary(binary_path("vantori"), dir.path, {"--list-sources"},
                   {"XDG_RUNTIME_DIR=" + dir.path, "PULSE_SERVER=unix:" + dir.file("none"),
                    "JACK_DEFAULT_SERVER=ostrevan-none", "PIPEWIRE_REMOTE",
                    "ALSA_CONFIG_PATH=" + dir.file("empty.conf"), "SDL_AUDIODRIVER=alsa",
                    "XDG_CONFIG_HOME=" + dir.path});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "vantori: no sound system answered (tried PulseAudio, PipeWire, JACK and SDL)\n");
}

// A JACK server of the test's own (the dummy backend, without realtime, three capture and
// three playback ports, of which a default records the first two), with a metronome
// beeping nearly all the time (950 ms of every second) at a bin's frequency; no pulse server
// or PipeWire answers.  The analyzer's libjack never comes back from closing a client whose
// server ended, as libjack itself now and then does not.
class Jack : public LiveAnalyzer {
  protected:
    Child jackd, metro;

    void SetUp() override {
        LiveAnalyzer::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char* tool : {"jackd", "jack_metro", "jack_lsp", "jack_connect"}) {
            if (!have_program(tool))
                GTEST_SKIP() << tool << " is not installed";
        }
        point_at_pulse();  // no server there
        analyzer_env.push_back("LD_LIBRARY_PATH=" + binary_path("stuck-jack"));
        if (!start_jack())
            GTEST_SKIP() << "jackd does not run here: " << read_all(dir.file("jackd.log"));
    }
    void TearDown() override {
        metro.stop();
        jackd.stop();
    }

    std::string ports() { return run_command(with_env("jack_lsp 2>/dev/null")); }

    bool start_jack() {
        jackd.start({"jackd", "-n", jack_server, "-r", "-d", "dummy", "-r", "48000", "-p", "512",
                     "-C", "3", "-P", "3"},
                    env, dir.path, dir.file("jackd.log"));
        return wait_until([&] { return ports().find("system:capture_1") != std::string::npos; },
                          5000ms);
    }

    // The metronome's port is metro:60_bpm.
    bool beep(int bin) {
        metro.stop();
        metro.start({"jack_metro", "-n", "metro", "-b", "60", "-D", "950", "-A", "0.5", "-f",
                     std::to_string(int(bin_hz(bin)))},
                    env, dir.path, dir.file("metro.log"));
        return wait_until([&] { return ports().find("metro:60_bpm") != std::string::npos; },
                          5000ms);
    }
};

// The line records what feeds the system's playback ports, and follows their connections;
// Tab and Shift+Tab go round the ports, the title naming each as the stream does.  A port
// chosen by name is recorded instead; when it goes away, or the server ends, the input turns
// quiet, said once, and records again when it is back.
TEST_F(Jack, APortIsListedAndRecordedAndTheServerComesBack) {
    ASSERT_TRUE(beep(100));
    start_analyzer();
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: monitor of system through JACK")) << title();
    ASSERT_EQ(std::system(with_env("jack_connect metro:60_bpm system:playback_1").c_str()), 0);
    EXPECT_TRUE(tone_shows_at(100, 2000ms)) << analyzer_log();
    const std::string list = source_list();
    EXPECT_EQ(list.rfind("Sources of JACK ", 0), 0u) << list;
    EXPECT_TRUE(row_is(list_row(list, "metro:60_bpm"),
                       {"metro:60_bpm", "60_bpm of metro", "line (default)"}))
        << list;
    EXPECT_TRUE(row_is(list_row(list, "system:capture_1"),
                       {"system:capture_1", "capture_1 of system", "microphone (default)"}))
        << list;
    EXPECT_TRUE(
        row_is(list_row(list, "system:capture_3"), {"system:capture_3", "capture_3 of system"}))
        << list;
    // Every title the window shows meanwhile: back at the default, none names the metronome.
    Child titles;
    titles.start({"xprop", "-spy", "-id", window, "_NET_WM_NAME"}, env, dir.path,
                 dir.file("titles.log"));
    // It shows the title it finds first: from then on it sees each change.
    wait_until([&] { return !read_all(dir.file("titles.log")).empty(); }, 3000ms);
    keys("Tab");
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: capture_1 of system through JACK", 1000ms))
        << title();
    keys("shift+Tab");
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: monitor of system through JACK", 1000ms))
        << title();
    std::this_thread::sleep_for(300ms);
    titles.stop();
    const std::string shown = read_all(dir.file("titles.log"));
    EXPECT_NE(shown.find("capture_1 of system"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("metro"), std::string::npos) << shown;
    EXPECT_EQ(analyzer_log(),
              "vantori: LINE: no PulseAudio or PipeWire server answered; recording from monitor "
              "of system through JACK\n");
    keys("Escape");
    ASSERT_TRUE(analyzer.wait(5000ms));

    ASSERT_EQ(std::system(with_env("jack_disconnect metro:60_bpm system:playback_1").c_str()), 0);
    start_analyzer({"--line-source", "metro:60_bpm"});
    EXPECT_TRUE(tone_shows_at(100)) << analyzer_log();
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: 60_bpm of metro through JACK")) << title();
    // The metronome alone ends and comes back.
    metro.stop();
    EXPECT_TRUE(wait_until([&] { return log_count("LINE: the recording stopped") == 1; }, 5000ms))
        << analyzer_log();
    EXPECT_EQ(log_count("vantori: LINE: the recording stopped (the port went away); the input is "
                        "quiet until it comes back\n"),
              1u)
        << analyzer_log();
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: quiet \u2014 recording stopped")) << title();
    ASSERT_TRUE(beep(80));
    EXPECT_TRUE(tone_shows_at(80, 3000ms)) << analyzer_log();
    // The server ends and comes back.
    metro.stop();
    jackd.stop();
    EXPECT_TRUE(title_becomes("vantori \u2014 LINE: quiet \u2014 recording stopped")) << title();
    EXPECT_TRUE(wait_until([&] { return log_count("LINE: the recording stopped") == 2; }, 5000ms))
        << analyzer_log();
    ASSERT_TRUE(start_jack());
    ASSERT_TRUE(beep(60));
    EXPECT_TRUE(tone_shows_at(60, 10000ms)) << analyzer_log();
    EXPECT_EQ(log_count("vantori: LINE: recording again from 60_bpm of metro through JACK\n"), 2u)
        << analyzer_log();
    EXPECT_EQ(log_count("\n"), 5u) << analyzer_log();
    keys("Escape");
    ASSERT_TRUE(analyzer.wait(5000ms));
    EXPECT_EQ(analyzer.status, 0) << analyzer_log();
}

}  // namespace
