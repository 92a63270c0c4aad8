// The real vantori in a terminal: a private tmux server per test with no display named, keys
// sent as a user types them, the pane read back.  The shell line saves the terminal's
// settings before and after vantori and prints "prompt> " first and the exit status after,
// so the capture shows whether the terminal came back as it was.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/config_image.h"
#include "tests/support/run_binary.h"

namespace {

using namespace std::chrono_literals;

// A WAV file of a sine tone: 16-bit stereo at 44100 Hz, the tone on both channels.
std::string tone_wav(double hz, double seconds) {
    const uint32_t rate = 44100, frames = uint32_t(seconds * rate);
    std::string bytes;
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            bytes.push_back(char((v >> (8 * i)) & 0xFF));
    };
    bytes += "RIFF";
    put(36 + frames * 4, 4);
    bytes += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(rate, 4);
    put(rate * 4, 4);
    put(4, 2);
    put(16, 2);
    bytes += "data";
    put(frames * 4, 4);
    for (uint32_t i = 0; i < frames; ++i) {
        auto v =
            uint16_t(int16_t(std::lround(30000 * std::sin(6.283185307179586 * hz * i / rate))));
        put(v, 2);
        put(v, 2);
    }
    return bytes;
}

// A copy of vantori alone in dir's folder "alone", without its video library beside it.
std::string alone_vantori(const TempDir& dir) {
    mkdir(dir.file("alone").c_str(), 0755);
    dir.write("alone/vantori", run_command("cat " + shell_quoted(binary_path("vantori"))));
    chmod(dir.file("alone/vantori").c_str(), 0755);
    return dir.file("alone/vantori");
}

// Under the sanitizers: the system libraries' blocks kept to the end are no leak of ours.
std::string lsan_options() {
    std::string options = "LSAN_OPTIONS=suppressions=";
    options.append(OSTREVAN_SOURCE_DIR);
    options.append("/tests/lsan.supp:fast_unwind_on_malloc=0");
    return options;
}

// Splits a capture into its rows, each as code points (one per cell).
std::vector<std::u32string> cells_of(const std::string& utf8) {
    std::vector<std::u32string> rows(1);
    for (size_t i = 0; i < utf8.size();) {
        unsigned char b = static_cast<unsigned char>(utf8[i]);
        int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? b : b & (0x7F >> length);
        for (int k = 1; k < length && i + size_t(k) < utf8.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + size_t(k)]) & 0x3F);
        i += size_t(length);
        if (c == '\n')
            rows.emplace_back();
        else
            rows.back().push_back(c);
    }
    return rows;
}

bool is_block_symbol(char32_t c) {
    return (c >= 0x2580 && c <= 0x259F) || (c >= 0x1FB00 && c <= 0x1FB3B);
}

struct Terminal {
    TempDir& dir;
    std::string socket;

    // command stands in for vantori (a script that reaches it another way).
    Terminal(TempDir& d, int width, int height, const std::string& args = "--terminal",
             const std::vector<std::string>& env = {}, const std::string& command = "")
        : dir(d), socket(d.file("tmux.sock")) {
        std::string line = "cd ";
        line.append(shell_quoted(dir.path));
        line.append(" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER");
        line.append(" TERM=tmux-256color COLORTERM=truecolor SDL_AUDIODRIVER=dummy ");
        // The sources chosen by key stay in the test's folder.
        line.append(shell_quoted("XDG_CONFIG_HOME=" + dir.file("config")) + " ");
        line.append(shell_quoted(lsan_options()));
        for (const auto& e : env) {
            line.push_back(' ');
            line.append(shell_quoted(e));
        }
        line.append(" sh -c 'printf \"prompt> \"; stty -g > before; ");
        line.append("sh -c \"echo \\$\\$ > pid.new; mv pid.new vantori.pid; exec ");
        line.append(command.empty() ? binary_path("vantori") : command);
        line.push_back(' ');
        line.append(args);
        line.append("\"; s=$?; stty -g > after; printf \"[exit=%s]\" $s; sleep 60'");
        std::string session = "-f /dev/null new-session -d -s t -x ";
        session.append(std::to_string(width));
        session.append(" -y ");
        session.append(std::to_string(height));
        session.push_back(' ');
        session.append(shell_quoted(line));
        tmux(session);
    }
    ~Terminal() { tmux("kill-server"); }

    std::string tmux(const std::string& args) const {
        return run_command("tmux -S " + shell_quoted(socket) + " " + args + " 2>/dev/null");
    }
    void keys(const std::string& names) const { tmux("send-keys -t t " + names); }
    std::string screen() const { return tmux("capture-pane -p -t t"); }
    // Polls the pane until done says yes; false after timeout.
    template <typename Done>
    bool wait_until(Done done, std::chrono::milliseconds timeout = 5000ms) const {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (done(screen()))
                return true;
            std::this_thread::sleep_for(30ms);
        }
        return false;
    }
    bool wait_for(const std::string& text) const {
        return wait_until([&](const std::string& s) { return s.find(text) != std::string::npos; });
    }
    bool picture_shown() const {
        return wait_until([](const std::string& s) {
            int symbols = 0;
            for (const auto& row : cells_of(s)) {
                for (char32_t c : row)
                    symbols += is_block_symbol(c) ? 1 : 0;
            }
            return symbols > 200;
        });
    }
    // The screen once it stopped changing for a while.
    std::string settled() const {
        std::string last = screen();
        for (int i = 0; i < 50; ++i) {
            std::this_thread::sleep_for(150ms);
            std::string now = screen();
            if (now == last)
                return now;
            last = now;
        }
        return last;
    }
    int exit_status() const {
        if (!wait_for("[exit="))
            return -1;
        std::string s = screen();
        return std::atoi(s.c_str() + s.find("[exit=") + 6);
    }
    pid_t vantori_pid() const {
        for (int i = 0; i < 100 && !dir.exists("vantori.pid"); ++i)
            std::this_thread::sleep_for(20ms);
        // Written whole and renamed, so never read empty: a pid of 0 would signal the tests.
        const pid_t pid = pid_t(std::atoi(dir.read("vantori.pid").c_str()));
        EXPECT_GT(pid, 0) << "no pid of vantori";
        return pid > 0 ? pid : std::numeric_limits<pid_t>::max();
    }
    // The shell's line is back, nothing of the picture is left and the settings are the
    // ones vantori found.
    void expect_given_back(int status) const {
        EXPECT_EQ(exit_status(), status);
        std::string s = screen();
        EXPECT_EQ(s.rfind("prompt> ", 0), 0u) << s;
        for (const auto& row : cells_of(s)) {
            for (char32_t c : row)
                ASSERT_FALSE(is_block_symbol(c)) << s;
        }
        ASSERT_TRUE(dir.exists("after"));
        EXPECT_EQ(dir.read("before"), dir.read("after"));
    }
};

// The tallest run of symbol cells in one column of the lower half of the screen, left of
// the first 8 columns (the level scale).
int tallest_bar(const std::string& screen, int* column) {
    auto rows = cells_of(screen);
    int best = 0;
    size_t half = rows.size() / 2;
    for (size_t c = 8; c < 400; ++c) {
        int run = 0;
        for (size_t r = half; r < rows.size(); ++r) {
            bool filled = c < rows[r].size() && rows[r][c] != U' ';
            run = filled ? run + 1 : 0;
            if (run > best) {
                best = run;
                *column = int(c);
            }
        }
    }
    return best;
}

struct VantoriTerminal : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        if (std::system("tmux -V >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "tmux is not installed";
        dir.write("CONFIG.OSC", config_file());
        for (const char* page : {"hlp_eng.dat", "hlp_ita.dat"})
            dir.write(page, run_command("cat " + shell_quoted(binary_path(page))));
    }
};

TEST_F(VantoriTerminal, TheTestSignalShowsAsABarThatMoves) {
    // The line input plays silence, whatever sound server there is or is not.
    dir.write("silence.wav", tone_wav(0, 1.0));
    Terminal t(dir, 160, 60, "--terminal --loop --play silence.wav");
    ASSERT_TRUE(t.picture_shown()) << t.screen();
    int column = 0;
    EXPECT_LT(tallest_bar(t.settled(), &column), 3) << t.screen();
    t.keys("c");  // CD: the card's built-in sweep
    std::string first;
    ASSERT_TRUE(t.wait_until([&](const std::string& s) {
        first = s;
        return tallest_bar(s, &column) >= 4;
    })) << t.screen();
    int first_column = column;
    ASSERT_TRUE(t.wait_until([&](const std::string& s) {
        int c = 0;
        return tallest_bar(s, &c) >= 4 && c != first_column;
    })) << first
        << t.screen();
    t.keys("Escape");
    t.expect_given_back(0);
}

// A private sound server whose null sink plays a tone of bin 100: the line input records
// the sink's monitor, as in the window, and the terminal's title says so; Tab moves it to
// the other output's monitor, which the title names at once.  A third output's description
// (any client may set one) carries the commands of a terminal: they show, not act.
TEST_F(VantoriTerminal, AToneInTheSoundServerRaisesTheBarOfItsBin) {
    for (const char* tool : {"pulseaudio", "paplay", "sox"}) {
        if (std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) != 0)
            GTEST_SKIP() << tool << " is not installed";
    }
    const std::string home = dir.file("home"), runtime = dir.file("runtime");
    mkdir(home.c_str(), 0700);
    mkdir(runtime.c_str(), 0700);
    const std::string socket = runtime + "/pulse.sock";
    const std::vector<std::string> env = {"HOME=" + home, "XDG_RUNTIME_DIR=" + runtime,
                                          "PULSE_SERVER=unix:" + socket};
    auto spawn = [&](const std::vector<std::string>& argv) {
        pid_t pid = fork();
        if (pid == 0) {
            FILE* log = std::fopen(dir.file("sound.log").c_str(), "a");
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
    };
    auto end = [](pid_t pid) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    };
    pid_t server =
        spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm", "-L",
               "module-null-sink sink_name=ostrevan_test", "-L",
               "module-null-sink sink_name=other sink_properties=device.description=Other", "-L",
               "module-null-sink sink_name=evil "
               "sink_properties=device.description=Evil\a\x1b[2J\x1b]2;INJECTED\a",
               "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket});
    struct stat st;
    for (int i = 0; i < 250 && stat(socket.c_str(), &st) != 0; ++i)
        std::this_thread::sleep_for(20ms);
    // Bin 100 at 45454 Hz.
    const std::string wav = dir.file("tone.wav");
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 -b 16 " + shell_quoted(wav) + " synth 30 sine " +
                           std::to_string(100.0 * 45454 / 1024.0) + " vol 0.5")
                              .c_str()),
              0);
    pid_t player = spawn({"paplay", wav});
    {
        std::vector<std::string> with_driver = env;
        with_driver.push_back("SDL_AUDIODRIVER=pulseaudio");
        Terminal t(dir, 160, 60, "--terminal", with_driver);
        ASSERT_TRUE(t.picture_shown());
        // 640 pixels in 160 cells: bin 100's bar is in column 25.
        int column = -1;
        EXPECT_TRUE(t.wait_until(
            [&](const std::string& s) {
                return tallest_bar(s, &column) >= 3 && column >= 24 && column <= 26;
            },
            8000ms))
            << "tallest bar in column " << column << "\n"
            << t.screen() << run_command("cat " + shell_quoted(dir.file("sound.log")));
        auto title = [&] { return t.tmux("display-message -p -t t '#{pane_title}'"); };
        auto title_becomes = [&](const std::string& expected) {
            for (int i = 0; i < 100 && title() != expected + "\n"; ++i)
                std::this_thread::sleep_for(30ms);
            return title() == expected + "\n";
        };
        EXPECT_TRUE(title_becomes("vantori \u2014 LINE: monitor of Null Output")) << title();
        t.keys("Tab");
        EXPECT_TRUE(title_becomes("vantori \u2014 LINE: monitor of Other")) << title();
        t.keys("Tab");
        EXPECT_TRUE(title_becomes("vantori \u2014 LINE: monitor of Evil??[2J?]2;INJECTED?"))
            << title();
        t.keys("Escape");
        t.expect_given_back(0);
    }
    end(player);
    end(server);
}

// The highest cell drawn in the spectrum area (pixel rows 264 to 479, below the labels;
// columns 8 to 127 of 160), counted in rows from the bottom; its column.  Bars in the
// terminal's picture show their tops.
int spectrum_peak(const std::string& screen, int* column) {
    auto rows = cells_of(screen);
    while (!rows.empty() && rows.back().find_first_not_of(U' ') == std::u32string::npos)
        rows.pop_back();
    for (size_t r = rows.size() * 264 / 480 + 1; r < rows.size(); ++r) {
        for (size_t c = 8; c < 128 && c < rows[r].size(); ++c) {
            if (rows[r][c] != U' ') {
                *column = int(c);
                return int(rows.size() - r);
            }
        }
    }
    return 0;
}

// The line input silent: no bar is left.
bool no_bar_left(const std::string& screen) {
    int column = 0;
    return spectrum_peak(screen, &column) <= 2;
}

// The bar of a 1 kHz tone (bins 22 and 23 at 45454 Hz) in bar width 8 (F4): pixels 176 to
// 191, columns 44 to 47 of 160.
bool tone_bar_shown(const std::string& screen) {
    int column = -1;
    return spectrum_peak(screen, &column) >= 6 && column >= 43 && column <= 48;
}

// The played file feeds the line input in real time: its tone's bar shows while it lasts
// and goes when it ends (said once, after the picture), or stays with --loop.
TEST_F(VantoriTerminal, ASoundFilePlaysOnTheLineInputOnceOrLooping) {
    dir.write("tone.wav", tone_wav(1000, 2.0));
    {
        Terminal t(dir, 160, 60, "--terminal --play tone.wav");
        ASSERT_TRUE(t.picture_shown()) << t.screen();
        t.keys("F4");
        int column = -1, peak = 0;
        ASSERT_TRUE(t.wait_until([&](const std::string& s) {
            peak = spectrum_peak(s, &column);
            return tone_bar_shown(s);
        })) << "peak "
            << peak << " in column " << column << "\n"
            << t.screen();
        auto shown = std::chrono::steady_clock::now();
        // After the file's end the line input is silent: no bar is left.
        ASSERT_TRUE(t.wait_until(no_bar_left, 6000ms)) << t.screen();
        EXPECT_LT(std::chrono::steady_clock::now() - shown, 2500ms);
        t.keys("Escape");
        t.expect_given_back(0);
        std::string s = t.screen();
        EXPECT_NE(s.find("vantori: LINE: the end of tone.wav; the line input is silent"),
                  std::string::npos)
            << s;
    }
    TempDir d;
    d.write("CONFIG.OSC", config_file());
    d.write("tone.wav", tone_wav(1000, 0.5));
    Terminal t(d, 160, 60, "--terminal --loop --play=tone.wav");
    ASSERT_TRUE(t.picture_shown()) << t.screen();
    t.keys("F4");
    ASSERT_TRUE(t.wait_until(tone_bar_shown)) << t.screen();
    std::this_thread::sleep_for(2000ms);  // four times the file's length
    EXPECT_TRUE(t.wait_until(tone_bar_shown, 500ms)) << t.screen();
    t.keys("Escape");
    t.expect_given_back(0);
    EXPECT_EQ(t.screen().find("the end of"), std::string::npos) << t.screen();
}

// Settings with another DMA channel and interrupt line: the card is set to them, and the
// tone shows as in the others.
TEST_F(VantoriTerminal, TheCardRecordsOnTheChannelAndLineOfTheSettings) {
    for (auto [dma, irq] : {std::pair{3, 7}, std::pair{2, 3}}) {
        SCOPED_TRACE(dma);
        TempDir d;
        d.write("CONFIG.OSC", config_file(uint16_t(dma), uint16_t(irq)));
        d.write("tone.wav", tone_wav(1000, 0.5));
        Terminal t(d, 160, 60, "--terminal --loop --play tone.wav");
        ASSERT_TRUE(t.picture_shown()) << t.screen();
        t.keys("F4");
        EXPECT_TRUE(t.wait_until(tone_bar_shown)) << t.screen();
        t.keys("Escape");
        t.expect_given_back(0);
    }
}

struct WavHeader {
    std::string riff, wave, fmt, data;
    uint32_t riff_size = 0, format = 0, channels = 0, rate = 0, byte_rate = 0, align = 0, bits = 0,
             data_size = 0;
};

WavHeader wav_header(const std::string& b) {
    WavHeader h;
    if (b.size() < 44)
        return h;
    auto at = [&](size_t i, int n) {
        uint32_t v = 0;
        for (int k = n - 1; k >= 0; --k)
            v = (v << 8) | uint8_t(b[i + size_t(k)]);
        return v;
    };
    h.riff = b.substr(0, 4);
    h.riff_size = at(4, 4);
    h.wave = b.substr(8, 4);
    h.fmt = b.substr(12, 4);
    h.format = at(20, 2);
    h.channels = at(22, 2);
    h.rate = at(24, 4);
    h.byte_rate = at(28, 4);
    h.align = at(32, 2);
    h.bits = at(34, 2);
    h.data = b.substr(36, 4);
    h.data_size = at(40, 4);
    return h;
}

// What the card records of the CD input goes to the WAV file, whose header is whole at the
// end whichever way the analyzer ends; the length is the time the card recorded.
TEST_F(VantoriTerminal, TheRecordingIsAWavFileOfWhatTheCardRecorded) {
    struct Case {
        const char* how;
        int status;
    } cases[] = {{"Escape", 0}, {"C-c", 0}, {"SIGTERM", 128 + SIGTERM}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        TempDir d;
        d.write("CONFIG.OSC", config_file());
        auto started = std::chrono::steady_clock::now();
        Terminal t(d, 120, 40, "--terminal --record rec.wav");
        ASSERT_TRUE(t.picture_shown()) << t.screen();
        auto shown = std::chrono::steady_clock::now();
        t.keys("c");
        std::this_thread::sleep_for(1500ms);
        if (std::string(c.how) == "SIGTERM")
            kill(t.vantori_pid(), SIGTERM);
        else
            t.keys(c.how);
        ASSERT_EQ(t.exit_status(), c.status) << t.screen();
        auto ended = std::chrono::steady_clock::now();
        const std::string bytes = d.read("rec.wav");
        WavHeader h = wav_header(bytes);
        EXPECT_EQ(h.riff, "RIFF");
        EXPECT_EQ(h.wave, "WAVE");
        EXPECT_EQ(h.fmt, "fmt ");
        EXPECT_EQ(h.format, 1u);  // PCM
        EXPECT_EQ(h.channels, 1u);
        EXPECT_EQ(h.rate, 45454u);
        EXPECT_EQ(h.byte_rate, 45454u);
        EXPECT_EQ(h.align, 1u);
        EXPECT_EQ(h.bits, 8u);
        ASSERT_EQ(h.data, "data");
        EXPECT_EQ(h.data_size + (h.data_size & 1), bytes.size() - 44);  // an even chunk
        EXPECT_EQ(h.riff_size, bytes.size() - 8);
        const double seconds = double(h.data_size) / 45454.0;
        EXPECT_GT(seconds, std::chrono::duration<double>(ended - shown).count() - 0.5);
        EXPECT_LT(seconds, std::chrono::duration<double>(ended - started).count());
        // The built-in signal at the CD level the analyzer starts with (-15 dB): not the
        // silence of a recording that missed the samples.
        size_t loud = 0;
        for (size_t i = 44 + 45454; i < 44 + h.data_size; ++i)
            loud += std::abs(int(uint8_t(bytes[i])) - 128) > 8 ? 1 : 0;
        EXPECT_GT(loud, 1000u);
    }
}

// Refused before the machine starts: an existing recording file is kept as it is, a sound
// file that is not there or not sound is named with the reason in the program's words
// (what it reads named, also by a vantori without its video library).
TEST_F(VantoriTerminal, SoundFilesThatCannotBeUsedAreRefused) {
    dir.write("old.wav", "keep me");
    dir.write("text.wav", "not a sound file at all, just text");
    dir.write("empty.flac", "");
    mkdir(dir.file("music").c_str(), 0755);
    const std::string alone = alone_vantori(dir);
    ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i sine=d=0.5 -c:a aac " +
                           shell_quoted(dir.file("tone.m4a")))
                              .c_str()),
              0);
    const std::string ffmpeg_formats =
        "MP3, AAC (.m4a), Opus, Ogg Vorbis, FLAC, WAV, the sound track of a video file and the "
        "other formats of FFmpeg's libraries";
    struct Case {
        std::vector<std::string> args;
        std::string err;
        bool alone = false;  // the vantori without its video library
    } cases[] = {
        {{"--terminal", "--record", "old.wav"},
         "vantori: old.wav exists already: not overwritten, nothing recorded\n"},
        {{"--play", "missing.flac"}, "vantori: cannot play missing.flac: no such file\n"},
        // A name's control characters would be commands to the terminal.
        {{"--play", "a\033]2;x\007.flac"}, "vantori: cannot play a?]2;x?.flac: no such file\n"},
        {{"--play", "music"}, "vantori: cannot play music: a folder, not a sound file\n"},
        {{"--play", "empty.flac"},
         "vantori: cannot play empty.flac: an empty file, not a sound file\n"},
        {{"--play", "text.wav", "--record", "new.wav"},
         "vantori: cannot play text.wav: not a sound file vantori can read (it reads " +
             ffmpeg_formats + ")\n"},
        {{"--play", "tone.m4a"},
         "vantori: cannot play tone.m4a: not a sound file vantori can read without its video "
         "library libostrevan-video.so, which cannot be loaded (it reads WAV, FLAC, Ogg Vorbis "
         "and Opus, MP3, AIFF and the other formats of libsndfile)\n",
         true},
        {{"--play", "missing.flac"}, "vantori: cannot play missing.flac: no such file\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + (c.alone ? " alone" : ""));
        BinaryRun r = run_binary(c.alone ? alone : binary_path("vantori"), dir.path, c.args,
                                 {"DISPLAY", "WAYLAND_DISPLAY", "SDL_AUDIODRIVER=dummy"}, 20);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(dir.read("old.wav"), "keep me");
    EXPECT_FALSE(dir.exists("new.wav"));
}

// What users have plays on the line input: AAC in .m4a and the sound track of a video file
// (which libsndfile does not read) show the tone's bar.
TEST_F(VantoriTerminal, SoundFilesAsUsersHaveThemPlay) {
    dir.write("tone.wav", tone_wav(1000, 2.0));
    for (const std::string file : {"tone.m4a", "clip.mp4"}) {
        SCOPED_TRACE(file);
        ASSERT_EQ(
            std::system(("ffmpeg -v error -i " + shell_quoted(dir.file("tone.wav")) +
                         " -f lavfi -i testsrc=d=2:s=160x120 -shortest " +
                         (file == "tone.m4a" ? "-map 0:a " : "") + shell_quoted(dir.file(file)))
                            .c_str()),
            0);
        Terminal t(dir, 160, 60, "--terminal --play " + file);
        ASSERT_TRUE(t.picture_shown()) << t.screen();
        t.keys("F4");
        EXPECT_TRUE(t.wait_until(tone_bar_shown)) << t.screen();
        t.keys("Escape");
        t.expect_given_back(0);
    }
}

// A FLAC cut in half plays as far as it can be read, with the place it breaks off said,
// then the line input is silent and the run ends with status 1: read by FFmpeg's libraries,
// and by libsndfile in a vantori without its video library.
TEST_F(VantoriTerminal, ASoundFileThatBreaksOffIsSaid) {
    // Long enough that the tone still plays once the picture shows on a loaded machine.
    dir.write("tone.wav", tone_wav(1000, 8.0));
    ASSERT_EQ(std::system(("ffmpeg -v error -i " + shell_quoted(dir.file("tone.wav")) + " " +
                           shell_quoted(dir.file("whole.flac")))
                              .c_str()),
              0);
    const std::string whole = dir.read("whole.flac");
    dir.write("cut.flac", whole.substr(0, whole.size() / 2));
    const std::string alone = alone_vantori(dir);
    for (const std::string& vantori : {std::string(), alone}) {
        SCOPED_TRACE(vantori.empty() ? "with its video library" : "alone");
        Terminal t(dir, 160, 60, "--terminal --play cut.flac", {}, vantori);
        ASSERT_TRUE(t.picture_shown()) << t.screen();
        // The tone until the break, then silence.
        t.keys("F4");
        EXPECT_TRUE(t.wait_until(tone_bar_shown)) << t.screen();
        EXPECT_TRUE(t.wait_until(no_bar_left, 10000ms)) << t.screen();
        t.keys("Escape");
        EXPECT_EQ(t.exit_status(), 1);
        const std::string s = t.screen();
        const size_t at = s.find("vantori: LINE: cut.flac");
        ASSERT_NE(at, std::string::npos) << s;
        const std::string said = s.substr(at, s.find('\n', at) - at);
        EXPECT_TRUE(text_matches(said,
                                 "vantori: LINE: cut.flac breaks off at 0:0#.# (*); the line input "
                                 "is silent") ||
                    text_matches(said,
                                 "vantori: LINE: cut.flac ends at 0:0#.#, short of the 0:08.0 its "
                                 "header gives; the line input is silent"))
            << said;
        EXPECT_EQ(s.find("the end of"), std::string::npos) << s;
    }
    // With --loop it plays again from its start where it breaks off: the tone goes on.
    Terminal t(dir, 160, 60, "--terminal --play cut.flac --loop");
    ASSERT_TRUE(t.picture_shown()) << t.screen();
    t.keys("F4");
    EXPECT_TRUE(t.wait_until(tone_bar_shown)) << t.screen();
    std::this_thread::sleep_for(6s);  // past the break, 4 s in
    EXPECT_TRUE(t.wait_until(tone_bar_shown)) << t.screen();
    t.keys("Escape");
    EXPECT_EQ(t.exit_status(), 1);
    const std::string s = t.screen();
    EXPECT_NE(s.find("; it plays again from its start"), std::string::npos) << s;
    EXPECT_EQ(s.find("silent"), std::string::npos) << s;
}

TEST_F(VantoriTerminal, KeysActAndTheHelpPageIsText) {
    Terminal t(dir, 160, 60);
    ASSERT_TRUE(t.picture_shown());
    std::string before = t.settled();
    // Bar mode 3 shows 64 bins: the labels and the readout change.
    t.keys("F4");
    ASSERT_TRUE(t.wait_until([&](const std::string& s) { return s != before; }));
    std::string mode3 = t.settled();
    t.keys("F1");
    ASSERT_TRUE(t.wait_until([&](const std::string& s) { return s != mode3; }));
    t.keys("h");
    ASSERT_TRUE(t.wait_for("WHAT THE SCREEN SHOWS")) << t.screen();
    // Letters, arrows and function keys are swallowed by the help page; Esc leaves it.
    t.keys("x Left F4 Escape");
    ASSERT_TRUE(t.wait_until(
        [](const std::string& s) { return s.find("WHAT THE SCREEN SHOWS") == std::string::npos; }));
    EXPECT_TRUE(t.picture_shown());
    t.keys("Escape");
    t.expect_given_back(0);
}

// The help page, 150 keys it swallows in one burst and the Esc behind them; then 120 steps
// of the cursor in one burst with the help key behind them.  None is lost.
TEST_F(VantoriTerminal, KeysTypedAheadAllCountInOrder) {
    Terminal t(dir, 160, 60);
    ASSERT_TRUE(t.picture_shown());
    t.keys("h");
    ASSERT_TRUE(t.wait_for("WHAT THE SCREEN SHOWS")) << t.screen();
    t.keys(
        "-N 50 x \\; send-keys -t t -N 50 Left \\; send-keys -t t -N 50 F4 \\; send-keys -t t "
        "Escape");
    ASSERT_TRUE(t.wait_until([](const std::string& s) {
        return s.find("WHAT THE SCREEN SHOWS") == std::string::npos;
    })) << t.screen();
    t.keys("-N 120 x \\; send-keys -t t h");
    EXPECT_TRUE(t.wait_for("WHAT THE SCREEN SHOWS")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_until(
        [](const std::string& s) { return s.find("WHAT THE SCREEN SHOWS") == std::string::npos; }));
    t.keys("Escape");
    t.expect_given_back(0);
}

TEST_F(VantoriTerminal, OnlyTheKeypadsPlusStepsTheLevel) {
    Terminal t(dir, 160, 60);
    ASSERT_TRUE(t.picture_shown());
    // Without a sound server the line input carries the moving test signal: the trace and
    // the bars stop (t, y), so that only a readout can change the picture.
    t.keys("t y");
    std::string before = t.settled();
    t.keys("+");  // the main keyboard's: no command
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(t.settled(), before);
    t.keys("KP+");  // application keypad mode: ESC O k, the input level's step up
    EXPECT_TRUE(t.wait_until([&](const std::string& s) { return s != before; }));
    t.keys("Escape");
    t.expect_given_back(0);
}

TEST_F(VantoriTerminal, AResizeDrawsThePictureAgainToTheNewSize) {
    Terminal t(dir, 160, 60);
    ASSERT_TRUE(t.picture_shown());
    auto widest_row = [](const std::string& s) {
        size_t widest = 0;
        for (const auto& row : cells_of(s)) {
            size_t end = row.find_last_not_of(U' ');
            if (end != std::u32string::npos && end + 1 > widest)
                widest = end + 1;
        }
        return widest;
    };
    EXPECT_GT(widest_row(t.settled()), 130u);  // the screen's right edge is background
    t.tmux("resize-window -t t -x 100 -y 30");
    // 4:3 in 100 x 30 cells twice as high as wide: 80 x 30, from column 10.
    ASSERT_TRUE(t.wait_until([&](const std::string& s) {
        size_t w = widest_row(s);
        return w <= 90 && w > 70;
    })) << t.screen();
    std::string small = t.settled();
    for (const auto& row : cells_of(small)) {
        size_t start = row.find_first_not_of(U' ');
        if (start != std::u32string::npos) {
            EXPECT_GE(start, 10u) << small;
        }
    }
    t.keys("Escape");
    t.expect_given_back(0);
}

TEST_F(VantoriTerminal, TheHelpPageIsAnImageInASmallTerminal) {
    Terminal t(dir, 100, 40);
    ASSERT_TRUE(t.picture_shown());
    t.keys("h");
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(t.picture_shown());
    EXPECT_EQ(t.screen().find("WHAT THE SCREEN SHOWS"), std::string::npos);
    t.keys("Escape");
    std::this_thread::sleep_for(300ms);
    t.keys("Escape");
    t.expect_given_back(0);
}

TEST_F(VantoriTerminal, CtrlCEndsAsABreak) {
    Terminal t(dir, 120, 40);
    ASSERT_TRUE(t.picture_shown());
    t.keys("C-c");
    t.expect_given_back(0);
}

TEST_F(VantoriTerminal, SignalsEndThroughTheExitSequence) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(sig);
        TempDir d;
        d.write("CONFIG.OSC", config_file());
        Terminal t(d, 120, 40);
        ASSERT_TRUE(t.picture_shown());
        kill(t.vantori_pid(), sig);
        t.expect_given_back(128 + sig);
    }
}

TEST_F(VantoriTerminal, ALostTerminalEndsTheProgram) {
    pid_t pid;
    {
        Terminal t(dir, 120, 40);
        ASSERT_TRUE(t.picture_shown());
        pid = t.vantori_pid();
    }  // the tmux server and its terminals go away
    auto end = std::chrono::steady_clock::now() + 5s;
    while (kill(pid, 0) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(50ms);
    EXPECT_NE(kill(pid, 0), 0) << "vantori still runs without its terminal";
}

TEST_F(VantoriTerminal, WithoutADisplayTheTerminalIsChosenAndWindowRefusesIt) {
    {
        Terminal t(dir, 120, 40, "");
        EXPECT_TRUE(t.picture_shown()) << t.screen();
        t.keys("Escape");
        t.expect_given_back(0);
    }
    {
        // A display is named but cannot be opened: the terminal too.
        TempDir d;
        d.write("CONFIG.OSC", config_file());
        Terminal t(d, 120, 40, "", {"DISPLAY=:9999"});
        EXPECT_TRUE(t.picture_shown()) << t.screen();
        t.keys("Escape");
        t.expect_given_back(0);
    }
    TempDir d;
    d.write("CONFIG.OSC", config_file());
    Terminal t(d, 120, 40, "--window");
    EXPECT_EQ(t.exit_status(), 1);
    EXPECT_NE(t.screen().find("no display"), std::string::npos) << t.screen();
}

// vantori --terminal on a pseudo terminal of 160 x 60 whose other side is master.
pid_t vantori_on_pty(const TempDir& dir, int* master, const char* picture = "--picture=symbols",
                     unsigned short columns = 160, unsigned short rows = 60) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    pid_t pid = forkpty(master, nullptr, nullptr, &size);
    if (pid == 0) {
        if (chdir(dir.path.c_str()) != 0)
            _exit(127);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("TERM", "xterm-256color", 1);
        setenv("COLORTERM", "truecolor", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        static std::string lsan;
        lsan = lsan_options();
        putenv(lsan.data());
        std::string vantori = binary_path("vantori");
        execl(vantori.c_str(), vantori.c_str(), "--terminal", picture, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// What the program sends for a while (its bytes read and counted).
size_t drain(int master, std::chrono::milliseconds for_how_long, std::string* seen = nullptr) {
    size_t total = 0;
    auto end = std::chrono::steady_clock::now() + for_how_long;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20) > 0 && (p.revents & POLLIN) != 0) {
            char buffer[65536];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            total += size_t(n);
            if (seen != nullptr)
                seen->append(buffer, size_t(n));
        }
    }
    return total;
}

// The exit status once it ended within timeout, else -1 (and it is killed).
int status_within(pid_t pid, std::chrono::milliseconds timeout, int master) {
    int status = 0;
    auto end = std::chrono::steady_clock::now() + timeout;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        drain(master, 20ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A terminal of 80 x 24, a row short of the text screen the analyzer starts on: that
// screen, as every screen that does not fit, is a picture, never the setup program's
// message that the terminal is too small.
TEST_F(VantoriTerminal, AScreenARowTallerThanTheTerminalIsAPicture) {
    int master = -1;
    pid_t pid = vantori_on_pty(dir, &master, "--picture=symbols", 80, 24);
    ASSERT_GE(pid, 0);
    std::string seen;
    drain(master, 1500ms, &seen);
    EXPECT_EQ(seen.find("Terminal too small"), std::string::npos);
    ASSERT_EQ(write(master, "\033", 1), 1);
    EXPECT_EQ(status_within(pid, 5000ms, master), 0);
    close(master);
}

// A terminal whose answer to the device attributes query comes late (a slow link): the
// answer is no key (its ESC would end the program).
TEST_F(VantoriTerminal, ALateAnswerToTheQueryIsNoKey) {
    int master = -1;
    pid_t pid = vantori_on_pty(dir, &master, "--terminal");
    ASSERT_GE(pid, 0);
    std::string seen;
    drain(master, 1500ms, &seen);
    ASSERT_NE(seen.find("\033[c"), std::string::npos);  // the query
    ASSERT_EQ(write(master, "\033[?62;22c", 10), 10);
    drain(master, 800ms);
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the answer ended vantori";
    ASSERT_EQ(write(master, "\033", 1), 1);  // Esc, the key
    EXPECT_EQ(status_within(pid, 5000ms, master), 0);
    close(master);
}

// Keys typed before the start come ahead of the terminal's answer to the query (here
// forty arrows, more than the decoder holds, and the help key): a sixel terminal still gets
// sixel images, and the keys reach the program (the help page shows, after the arrows).
TEST_F(VantoriTerminal, KeysTypedBeforeTheStartCountAndTheAnswerBehindThemIsFound) {
    int master = -1;
    pid_t pid = vantori_on_pty(dir, &master, "--terminal");
    ASSERT_GE(pid, 0);
    std::string ahead;
    for (int i = 0; i < 40; ++i)
        ahead += "\033[C";
    ahead += "h";
    ASSERT_EQ(write(master, ahead.data(), ahead.size()), ssize_t(ahead.size()));
    std::string seen;
    for (int i = 0; i < 50 && seen.find("\033[c") == std::string::npos; ++i)
        drain(master, 100ms, &seen);
    ASSERT_NE(seen.find("\033[c"), std::string::npos);  // the query
    ASSERT_EQ(write(master, "\033[?62;4;22c", 12), 12);
    seen.clear();
    for (int i = 0; i < 50 && seen.find("WHAT THE SCREEN SHOWS") == std::string::npos; ++i)
        drain(master, 100ms, &seen);
    EXPECT_NE(seen.find("WHAT THE SCREEN SHOWS"), std::string::npos) << "no help page";
    // The keys may all be read before the first picture (the help page comes first): the
    // analyzer's picture behind it, once Esc leaves the help page, is a sixel image.
    ASSERT_EQ(write(master, "\033", 1), 1);  // Esc leaves the help page
    // (Two Escs in one read would be one key, Alt+Esc: the next waits.)
    drain(master, 500ms, &seen);
    for (int i = 0; i < 20 && seen.find("\033P") == std::string::npos; ++i)
        drain(master, 100ms, &seen);
    EXPECT_NE(seen.find("\033P"), std::string::npos) << "no sixel image";
    ASSERT_EQ(write(master, "\033", 1), 1);  // and ends the program
    EXPECT_EQ(status_within(pid, 5000ms, master), 0);
    close(master);
}

// A terminal that stops taking bytes (a stalled link): the pictures wait for it, and a
// signal still ends the program.
TEST_F(VantoriTerminal, AStalledTerminalHoldsThePicturesBack) {
    int master = -1;
    pid_t pid = vantori_on_pty(dir, &master);
    ASSERT_GE(pid, 0);
    EXPECT_GT(drain(master, 1500ms), 20000u);  // the first picture, all cells
    ASSERT_EQ(write(master, "c", 1), 1);       // the sweep: every picture changes
    std::this_thread::sleep_for(2000ms);       // nobody reads: the terminal's queue fills
    // Still nobody reads: after a while of no progress the program gives up on the terminal
    // and ends as the signal asks.
    kill(pid, SIGTERM);
    auto end = std::chrono::steady_clock::now() + 6s;
    int status = -1;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "vantori did not end";
    }
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
}

TEST_F(VantoriTerminal, WithoutATerminalNothingRuns) {
    BinaryRun r = run_binary(binary_path("vantori"), dir.path, {"--terminal"},
                             {"DISPLAY", "WAYLAND_DISPLAY"}, 20);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no terminal"), std::string::npos) << r.err;
    r = run_binary(binary_path("vantori"), dir.path, {"--terminal", "--picture=ascii"},
                   {"DISPLAY", "WAYLAND_DISPLAY"}, 20);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unknown picture kind \"ascii\""), std::string::npos) << r.err;
}

// A private sshd on a free port of localhost with throwaway keys: vantori over a real SSH
// connection, the picture arriving in the local tmux pane.
TEST_F(VantoriTerminal, OverSsh) {
    const char* sshd = "/usr/sbin/sshd";
    if (access(sshd, X_OK) != 0 || std::system("ssh -V >/dev/null 2>&1") != 0 ||
        std::system("command -v ssh-keygen >/dev/null") != 0)
        GTEST_SKIP() << "openssh-server or its client is not installed";
    mkdir("/run/sshd", 0755);  // sshd's privilege separation wants it
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    close(probe);

    run_command("cd " + shell_quoted(dir.path) +
                " && ssh-keygen -q -t ed25519 -N '' -f host_key && ssh-keygen -q -t ed25519 -N '' "
                "-f user_key && cp user_key.pub authorized_keys && chmod 600 authorized_keys");
    std::string config = "Port " + std::to_string(port) + "\nListenAddress 127.0.0.1\n";
    config.append("HostKey " + dir.file("host_key") + "\n");
    config.append("AuthorizedKeysFile " + dir.file("authorized_keys") + "\n");
    config.append("PidFile " + dir.file("sshd.pid") + "\n");
    config.append("UsePAM no\nStrictModes no\nPermitRootLogin yes\nPasswordAuthentication no\n");
    config.append("KbdInteractiveAuthentication no\n");
    dir.write("sshd_config", config);
    pid_t server = fork();
    if (server == 0) {
        execl(sshd, sshd, "-D", "-f", dir.file("sshd_config").c_str(), "-E",
              dir.file("sshd.log").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string user = run_command("id -un");
    while (!user.empty() && user.back() == '\n')
        user.pop_back();
    std::string remote = "cd " + shell_quoted(dir.path) +
                         " && exec env -u DISPLAY TERM=tmux-256color COLORTERM=truecolor "
                         "SDL_AUDIODRIVER=dummy " +
                         binary_path("vantori") + " --terminal";
    std::string script = "exec ssh -p " + std::to_string(port) + " -i " +
                         shell_quoted(dir.file("user_key")) +
                         " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null"
                         " -o LogLevel=ERROR -o BatchMode=yes -tt " +
                         user + "@127.0.0.1 " + shell_quoted(remote) + "\n";
    dir.write("remote.sh", script);
    {
        std::this_thread::sleep_for(300ms);  // sshd listening
        Terminal t(dir, 160, 60, "", {}, "sh ./remote.sh");
        EXPECT_TRUE(t.picture_shown()) << t.screen() << run_command("cat " + dir.file("sshd.log"));
        t.keys("c");
        int column = 0;
        EXPECT_TRUE(
            t.wait_until([&](const std::string& s) { return tallest_bar(s, &column) >= 4; }));
        t.keys("Escape");
        t.expect_given_back(0);
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
}

}  // namespace
