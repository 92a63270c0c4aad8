// The real kelmid in a terminal: a private tmux server per test, keys sent as a user types
// them, the pane read back (with colours where they matter).  Each session starts from a
// shell line that prints "prompt> " first and the exit status after kelmid, so the capture
// shows whether the terminal and its cursor came back as they were.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/run_binary.h"
#include "tests/support/x_server.h"

namespace {

const std::string kEnglishRecord =
    bytes_of({0x53, 0x0C, 0xA8, 0x0E, 0x01, 0x00, 0x20, 0x02, 0xDF, 0x00, 0x00, 0x00, 0x05, 0x00});
const std::string kItalianRecord =
    bytes_of({0x53, 0x0C, 0x57, 0xF1, 0x01, 0x00, 0x20, 0x02, 0xDF, 0x00, 0xFF, 0xFF, 0x05, 0x00});

bool tmux_available() {
    return std::system("tmux -V >/dev/null 2>&1") == 0;
}

struct Terminal {
    TempDir& dir;
    std::string socket;  // a server of its own, also after another one in the same folder
    static inline int g_sessions = 0;

    // before: shell words ahead of kelmid on its line ("ulimit -f 0; ", a command that execs
    // kelmid's command line followed by a blank); program: the kelmid to run.
    explicit Terminal(TempDir& d, const std::vector<std::string>& env = {}, int width = 80,
                      int height = 25, const std::string& before = "",
                      const std::string& program = binary_path("kelmid"))
        : dir(d), socket(d.file("tmux" + std::to_string(++g_sessions) + ".sock")) {
        std::string vars = " LC_ALL=C.UTF-8";  // a UTF-8 terminal unless a test says otherwise
        for (const auto& e : env) {
            vars.push_back(' ');
            vars.append(shell_quoted(e));
        }
        std::string line = "cd ";
        line.append(shell_quoted(dir.path));
        line.append(" && exec env");
        line.append(vars);
        line.append(" sh -c 'printf \"prompt> \"; ");
        line.append(before);
        line.append(program);
        line.append("; s=$?; printf \"[exit=%s]\" $s; sleep 60'");
        std::string args = "-f /dev/null new-session -d -s t -x ";
        args.append(std::to_string(width));
        args.append(" -y ");
        args.append(std::to_string(height));
        args.push_back(' ');
        args.append(shell_quoted(line));
        tmux(args);
    }
    ~Terminal() { tmux("kill-server"); }

    std::string tmux(const std::string& args) const {
        return run_command("tmux -S " + shell_quoted(socket) + " " + args + " 2>/dev/null");
    }
    void keys(const std::string& names) const { tmux("send-keys -t t " + names); }
    std::string screen(bool colours = false) const {
        return tmux(std::string("capture-pane -p") + (colours ? " -e" : "") + " -t t");
    }
    std::string row(int r) const {  // 1-based
        std::istringstream s(screen());
        std::string line;
        for (int i = 0; i < r && std::getline(s, line); ++i) {
        }
        return line;
    }
    // Polls the pane until it shows text; false after a few seconds.
    bool wait_for(const std::string& text, int timeout_ms = 5000) const {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < end) {
            if (screen().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Waits for kelmid to end; its status, -1 if it did not.
    int exit_status() const {
        if (!wait_for("[exit="))
            return -1;
        std::string s = screen();
        size_t at = s.find("[exit=");
        return std::atoi(s.c_str() + at + 6);
    }
    // kelmid's process (the child of the pane's shell), 0 when there is none.
    int kelmid_pid() const {
        std::string pane = tmux("list-panes -t t -F '#{pane_pid}'");
        return std::atoi(run_command("ps -o pid= --ppid " + pane).c_str());
    }
    // Sends a key once the pane shows text.
    void at(const std::string& text, const std::string& key) const {
        ASSERT_TRUE(wait_for(text)) << "waiting for \"" << text << "\"\n" << screen();
        keys(key);
    }
};

struct KelmidTerminal : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        if (!tmux_available())
            GTEST_SKIP() << "tmux is not installed";
    }
    // Up to the confirmation window with every step's own value.
    static void answer_defaults(const Terminal& t, bool from_title = true) {
        if (from_title)
            t.at("Press any key to start...", "Enter");
        t.at("Press ESC to exit now", "Enter");
        t.at("Please select language", "Enter");
        t.at("Please choose DMA channel", "Enter");
        t.at("Please choose IRQ", "Enter");
        t.at("Please choose I/O base address", "Enter");
        t.at("Samlping Frequency", "Enter");
        ASSERT_TRUE(t.wait_for("Setup Complete !"));
    }
};

TEST_F(KelmidTerminal, EnterThroughEveryStepSavesAndGivesTheTerminalBack) {
    Terminal t(dir);
    answer_defaults(t);
    t.keys("Enter");
    EXPECT_EQ(t.exit_status(), 1);
    EXPECT_EQ(dir.read("CONFIG.OSC"), kEnglishRecord + kEnglishRecord);
    // The shell's line is back and its cursor stood where kelmid found it.
    EXPECT_EQ(t.row(1), "prompt> [exit=1]");
    EXPECT_EQ(t.screen().find("Setup"), std::string::npos);
}

TEST_F(KelmidTerminal, ItalianPath) {
    Terminal t(dir);
    t.at("Press any key to start...", "Enter");
    t.at("Press ESC to exit now", "Enter");
    t.at("Please select language", "Space");
    t.keys("Enter");
    t.at("Scegli il canale DMA", "Enter");
    t.at("Scegli l' IRQ", "Enter");
    t.at("Scegli il porto di I/O", "Enter");
    t.at("Scegliere la frequenza", "Enter");
    t.at("Setup Completo !", "Enter");
    EXPECT_EQ(t.exit_status(), 1);
    EXPECT_EQ(dir.read("CONFIG.OSC"), kItalianRecord + kItalianRecord);
}

TEST_F(KelmidTerminal, TwoRestartsThenEnterSaveTheLastPass) {
    Terminal t(dir);
    t.at("Press any key to start...", "Enter");
    // First pass Italian with DMA 2, second pass IRQ 7; both thrown away with ESC.
    t.at("Press ESC to exit now", "Enter");
    t.at("Please select language", "Space Enter");
    t.at("Scegli il canale DMA", "Up Enter");
    t.at("Scegli l' IRQ", "Enter");
    t.at("Scegli il porto", "Enter");
    t.at("Scegliere la frequenza", "Enter");
    t.at("Setup Completo !", "Escape");
    t.at("Press ESC to exit now", "Enter");
    EXPECT_EQ(t.screen().find("Press any key to start"), std::string::npos);
    t.at("Please select language", "Enter");
    t.at("Please choose DMA channel", "Enter");
    t.at("Please choose IRQ", "Up Up Enter");
    t.at("Please choose I/O base address", "Enter");
    t.at("Samlping Frequency", "Enter");
    t.at("Setup Complete !", "Escape");
    answer_defaults(t, false);
    t.keys("Enter");
    EXPECT_EQ(t.exit_status(), 1);
    EXPECT_EQ(dir.read("CONFIG.OSC"), kEnglishRecord + kEnglishRecord);
}

TEST_F(KelmidTerminal, EscAtTheTitleGoesOnAndEscAtTheIntroductionQuits) {
    Terminal t(dir);
    t.at("Press any key to start...", "Escape");
    t.at("Press ESC to exit now", "Escape");
    EXPECT_TRUE(t.wait_for("Quitting SETUP program..."));
    EXPECT_EQ(t.exit_status(), 1);
    EXPECT_EQ(t.row(1), "prompt> [exit=1]");
    EXPECT_FALSE(dir.exists("CONFIG.OSC"));
}

TEST_F(KelmidTerminal, FieldsStopAtTheirLimitsAndTheRateShowsFiveDigits) {
    Terminal t(dir);
    t.at("Press any key to start...", "Enter");
    t.at("Press ESC to exit now", "Enter");
    t.at("Please select language", "Enter");
    t.at("Please choose DMA channel", "Up Up Up Up Up");
    EXPECT_TRUE(t.wait_for("ENTER) :     4")) << t.screen();
    t.keys("Down Down Down Down Down Down");
    EXPECT_TRUE(t.wait_for("ENTER) :     1")) << t.screen();
    t.keys("Enter");
    t.at("Please choose IRQ", "Down Down Down");
    EXPECT_TRUE(t.wait_for("ENTER) :            3")) << t.screen();
    t.keys("Up Up Up Up Up Up");
    EXPECT_TRUE(t.wait_for("ENTER) :            7")) << t.screen();
    t.keys("Enter");
    t.at("Please choose I/O base address", "Enter");
    ASSERT_TRUE(t.wait_for(":   30303  Hz"));
    struct Step {
        const char* keys;
        int repeat;
        const char* field;
    } steps[] = {{"Down", 92, "08000"}, {"Down", 3, "08000"}, {"Up", 24, "09900"},
                 {"Up", 1, "10000"},    {"Up", 67, "30303"},  {"Up", 11, "45454"},
                 {"Up", 2, "45454"}};
    for (const Step& s : steps) {
        t.keys("-N " + std::to_string(s.repeat) + " " + s.keys);
        EXPECT_TRUE(t.wait_for(std::string(":   ") + s.field + "  Hz")) << s.field << "\n"
                                                                        << t.screen();
    }
    t.keys("Enter");
    t.at("Setup Complete !", "Enter");
    EXPECT_EQ(t.exit_status(), 1);
    std::string file = dir.read("CONFIG.OSC");
    ASSERT_EQ(file.size(), 28u);
    EXPECT_EQ(file[4], 1);
    EXPECT_EQ(file[12], 7);
    EXPECT_EQ(uint8_t(file[8]), 234);
}

TEST_F(KelmidTerminal, DetectionFindsTheCardAt220) {
    Terminal t(dir);
    t.at("Press any key to start...", "Enter");
    t.at("Press ESC to exit now", "Enter");
    t.at("Please select language", "Enter");
    t.at("Please choose DMA channel", "Enter");
    t.at("Please choose IRQ", "Enter");
    t.at("Please choose I/O base address", "Up Up F1");
    ASSERT_TRUE(t.wait_for("Sound Blaster"));
    if (t.wait_for("not found", 300))
        GTEST_SKIP() << "this machine has no card that answers at 220h yet";
    std::string line = t.row(20);
    EXPECT_NE(line.find("Sound Blaster found at I/O base address 0220h"), std::string::npos)
        << line;
    t.at("Samlping Frequency", "Enter");  // the step ended by itself
    t.at("Setup Complete !", "Enter");
    EXPECT_EQ(t.exit_status(), 1);
    EXPECT_EQ(dir.read("CONFIG.OSC"), kEnglishRecord + kEnglishRecord);
}

TEST_F(KelmidTerminal, DetectionWithoutACardKeepsTheValue) {
    Terminal t(dir, {"OSTREVAN_PC_NO_CARD=1"});
    t.at("Press any key to start...", "Enter");
    t.at("Press ESC to exit now", "Enter");
    t.at("Please select language", "Enter");
    t.at("Please choose DMA channel", "Enter");
    t.at("Please choose IRQ", "Enter");
    t.at("Please choose I/O base address", "Up F1");
    ASSERT_TRUE(
        t.wait_for("Sound Blaster not found. Please set the I/O address manually  :   0230h"))
        << t.screen();
    t.keys("F1 Enter");
    t.at("Samlping Frequency", "Enter");
    t.at("Setup Complete !", "Enter");
    EXPECT_EQ(t.exit_status(), 1);
    std::string file = dir.read("CONFIG.OSC");
    ASSERT_EQ(file.size(), 28u);
    EXPECT_EQ(uint8_t(file[6]) | uint8_t(file[7]) << 8, 0x230);
}

// CONFIG.OSC cannot be created: a folder of that name is refused for every user, root
// included (a read-only file would not stop root).  Unprivileged runs also try the
// read-only file itself.
TEST_F(KelmidTerminal, CreateRefusedThenEscLeavesEverythingAsItWas) {
    std::filesystem::create_directory(dir.file("CONFIG.OSC"));
    dir.write("CONFIG.OSC/keep", "x");
    Terminal t(dir);
    answer_defaults(t);
    t.keys("Enter");
    t.at("DISK WRITE ERROR !!!", "x");
    EXPECT_TRUE(t.wait_for(" ENTER to Retry,   ESC to abort... "));
    t.keys("Escape");
    EXPECT_EQ(t.exit_status(), 1);
    EXPECT_EQ(dir.read("CONFIG.OSC/keep"), "x");
}

// Root writes read-only files: run as root (as CI does), kelmid runs as the unprivileged
// user nobody, in a folder it may write, as a copy there (the build's folders may be closed
// to nobody, as a checkout under /root is).
TEST_F(KelmidTerminal, ReadOnlyFileAsAnOrdinaryUser) {
    std::string as_user;
    std::string program = binary_path("kelmid");
    if (geteuid() == 0) {
        as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        chmod(dir.path.c_str(), 0777);
        program = dir.file("kelmid");
        std::filesystem::copy_file(binary_path("kelmid"), program);
        chmod(program.c_str(), 0755);
        if (std::system((as_user + "test -x " + shell_quoted(program)).c_str()) != 0)
            GTEST_SKIP() << "setpriv cannot run a program as the user nobody here";
    }
    dir.write("CONFIG.OSC", "old");
    chmod(dir.file("CONFIG.OSC").c_str(), 0444);
    Terminal t(dir, {}, 80, 25, as_user, program);
    answer_defaults(t);
    t.keys("Enter");
    t.at("DISK WRITE ERROR !!!", "Escape");
    EXPECT_EQ(t.exit_status(), 1);
    EXPECT_EQ(dir.read("CONFIG.OSC"), "old");
}

TEST_F(KelmidTerminal, RetryAfterTheCauseIsGoneSaves) {
    std::filesystem::create_directory(dir.file("CONFIG.OSC"));
    Terminal t(dir);
    answer_defaults(t);
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("DISK WRITE ERROR !!!"));
    std::filesystem::remove(dir.file("CONFIG.OSC"));
    t.keys("Enter");
    EXPECT_EQ(t.exit_status(), 1);
    EXPECT_EQ(dir.read("CONFIG.OSC"), kEnglishRecord + kEnglishRecord);
}

// A file-size limit stops the save after no byte: the run-time error line and its status,
// the terminal given back, and the old CONFIG.OSC byte for byte.
TEST_F(KelmidTerminal, FileSizeLimitGivesTheRunTimeErrorAndKeepsTheOldFile) {
    const std::string old = kItalianRecord + kItalianRecord;
    dir.write("CONFIG.OSC", old);
    Terminal t(dir, {}, 80, 25, "ulimit -f 0; ");
    answer_defaults(t);
    t.keys("Enter");
    EXPECT_EQ(t.exit_status(), 101);
    std::string screen = t.screen();
    EXPECT_NE(screen.find("Run-time error 101 at 0600:0214: CONFIG.OSC not written."),
              std::string::npos)
        << screen;
    EXPECT_EQ(t.row(1).substr(0, 8), "prompt> ") << screen;
    EXPECT_EQ(screen.find("Setup Complete"), std::string::npos) << screen;
    EXPECT_EQ(dir.read("CONFIG.OSC"), old);
    EXPECT_TRUE(names_in(dir.path, ".CONFIG.OSC").empty());
}

// A kill in the middle of the save (at its flush, every record written): the old file stays
// byte for byte, and the next save removes what the killed one left.
TEST_F(KelmidTerminal, KillDuringTheSaveKeepsTheOldFile) {
    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace cannot run here";
    const std::string old = kItalianRecord + kItalianRecord;
    dir.write("CONFIG.OSC", old);
    {
        Terminal t(dir, {}, 80, 25,
                   "strace -f -o /dev/null -e trace=fsync -e inject=fsync:signal=KILL ");
        answer_defaults(t);
        t.keys("Enter");
        EXPECT_EQ(t.exit_status(), 128 + SIGKILL) << t.screen();
    }
    EXPECT_EQ(dir.read("CONFIG.OSC"), old);
    std::vector<std::string> left = names_in(dir.path, ".CONFIG.OSC.");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(dir.read(left[0]), kEnglishRecord + kEnglishRecord);

    Terminal t(dir);
    answer_defaults(t);
    t.keys("Enter");
    EXPECT_EQ(t.exit_status(), 1);
    EXPECT_EQ(dir.read("CONFIG.OSC"), kEnglishRecord + kEnglishRecord);
    EXPECT_TRUE(names_in(dir.path, ".CONFIG.OSC.").empty());
}

TEST_F(KelmidTerminal, ColoursAndBlink) {
    Terminal t(dir);
    ASSERT_TRUE(t.wait_for("Press any key to start..."));
    std::string title = t.screen(true);
    // Blinking white on blue, and the frame in bright white on blue.
    EXPECT_NE(title.find("\033[5m\033[97mPress any key to start..."), std::string::npos) << title;
    EXPECT_NE(title.find("\033[97m\033[44m┌"), std::string::npos);
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Press ESC to exit now"));
    std::string intro = t.screen(true);
    // Light red on the window's light grey.
    EXPECT_NE(intro.find("\033[30m\033[47m║                \033[91mPress ESC to exit now"),
              std::string::npos)
        << intro;
    EXPECT_NE(intro.find("╔═"), std::string::npos);
}

TEST_F(KelmidTerminal, SmallTerminalShowsAMessageUntilItGrows) {
    Terminal t(dir, {}, 60, 20);
    EXPECT_TRUE(t.wait_for("Terminal too small.")) << t.screen();
    EXPECT_TRUE(t.wait_for("this one is 60 x 20."));
    t.tmux("resize-window -t t -x 80 -y 25");
    EXPECT_TRUE(t.wait_for("Press any key to start...")) << t.screen();
    EXPECT_EQ(t.screen().find("too small"), std::string::npos);
}

// A termination signal, or a hang-up signal while the terminal is still there: kelmid
// ends with the signal at once, from any step, and the terminal comes back.
TEST_F(KelmidTerminal, TerminationSignalRestoresTheTerminal) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        TempDir d;
        Terminal t(d);
        if (sig == SIGHUP)
            answer_defaults(t);
        else
            ASSERT_TRUE(t.wait_for("Press any key to start..."));
        int pid = t.kelmid_pid();
        ASSERT_GT(pid, 0);
        kill(pid, sig);
        EXPECT_EQ(t.exit_status(), 128 + sig);
        // The shell reports the signal after the terminal came back.
        EXPECT_EQ(t.row(1).substr(0, 8), "prompt> ");
        EXPECT_NE(t.screen().find("[exit=" + std::to_string(128 + sig) + "]"), std::string::npos);
        EXPECT_EQ(t.screen().find("Press any key"), std::string::npos);
        EXPECT_EQ(t.screen().find("Setup Complete"), std::string::npos);
        EXPECT_FALSE(d.exists("CONFIG.OSC"));
    }
}

// Keys typed while kelmid is in a pause (the detection's pulses) and faster than it reads
// them: more than the BIOS buffer holds and more than one read takes, so sequences are
// cut apart between reads; every arrow counts and none is taken for Escape.
TEST_F(KelmidTerminal, BurstOfArrowsDuringAPauseIsNeverCutApart) {
    Terminal t(dir, {"OSTREVAN_PC_NO_CARD=1"});
    t.at("Press any key to start...", "Enter");
    t.at("Press ESC to exit now", "Enter");
    t.at("Please select language", "Enter");
    t.at("Please choose DMA channel", "Enter");
    t.at("Please choose IRQ", "Enter");
    ASSERT_TRUE(t.wait_for("Please choose I/O base address"));
    std::string burst = "F1";
    for (int i = 0; i < 12; ++i)
        burst += " Up Down";
    for (int i = 0; i < 6; ++i)
        burst += " Up";
    t.keys(burst);
    EXPECT_TRUE(t.wait_for("manually  :   0280h")) << t.screen();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Samlping Frequency"));
    // 60 Down and 5 Up in one go, read one key per field update: tc 168.
    t.keys("-N 60 Down");
    t.keys("-N 5 Up");
    EXPECT_TRUE(t.wait_for(":   11363  Hz")) << t.screen();
    t.keys("Enter");
    t.at("Setup Complete !", "Enter");
    EXPECT_EQ(t.exit_status(), 1);
    std::string file = dir.read("CONFIG.OSC");
    ASSERT_EQ(file.size(), 28u);
    EXPECT_EQ(uint8_t(file[6]) | uint8_t(file[7]) << 8, 0x280);
    EXPECT_EQ(uint8_t(file[8]), 168);
}

// Keys typed ahead of the program all count, in order.  Typed at the title, before its
// pause: the BIOS buffer is full when the Enter behind them comes, which waits in the face
// while the language step reads the others, and goes in when they are read.  Then more than a
// hundred arrows in one go, and the Enters behind them in the same go or a moment after, while the
// rate field still catches up with the arrows.
TEST_F(KelmidTerminal, KeysTypedAheadAllCountInOrder) {
    for (int pause_ms : {0, 300}) {
        SCOPED_TRACE(pause_ms);
        TempDir d;
        Terminal t(d);
        t.at("Press any key to start...",
             "a x \\; send-keys -t t -N 14 Space \\; send-keys -t t Enter");
        t.at("Please choose DMA channel", "Enter");  // 14 Spaces: English
        t.at("Please choose IRQ", "Enter");
        t.at("Please choose I/O base address", "Enter");
        ASSERT_TRUE(t.wait_for("Samlping Frequency"));
        // 92 reach 8000 Hz, the rest stop there.
        t.keys(pause_ms == 0 ? "-N 110 Down \\; send-keys -t t Enter Enter" : "-N 110 Down");
        for (int enter = 0; enter < 2 && pause_ms > 0; ++enter) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
            t.keys("Enter");
        }
        EXPECT_EQ(t.exit_status(), 1) << t.screen();
        std::string file = d.read("CONFIG.OSC");
        ASSERT_EQ(file.size(), 28u) << t.screen();
        EXPECT_EQ(uint8_t(file[8]), 131);  // 8000 Hz
        EXPECT_EQ(uint8_t(file[10]), 0);   // English
    }
}

// Keys typed before the program has started (while the shell still runs) are its first.
TEST_F(KelmidTerminal, KeysTypedBeforeTheStartCount) {
    Terminal t(dir, {}, 80, 25, "sleep 0.5; ");
    t.keys("a x Enter Enter Enter Enter Enter Enter Enter");
    EXPECT_EQ(t.exit_status(), 1) << t.screen();
    EXPECT_EQ(dir.read("CONFIG.OSC"), kEnglishRecord + kEnglishRecord);
}

// Alt and a letter, Ctrl and an arrow, a keypad digit, a letter beyond ASCII: none quits.
TEST_F(KelmidTerminal, KeysInOtherFormsNeverQuit) {
    Terminal t(dir);
    t.at("Press any key to start...", "Enter");
    t.at("Press ESC to exit now", "M-x");
    t.at("Please select language", "M-x C-Up S-F1 KP8 é C-S-Right M-Escape");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Please choose DMA channel")) << t.screen();
    t.keys("S-Up");  // Shift and an arrow are the arrow
    EXPECT_TRUE(t.wait_for("ENTER) :     2")) << t.screen();
    t.keys("Escape");
    EXPECT_EQ(t.exit_status(), 1);
    EXPECT_FALSE(dir.exists("CONFIG.OSC"));
}

TEST_F(KelmidTerminal, KeysOnATooSmallTerminalDoNothing) {
    Terminal t(dir, {}, 60, 20);
    ASSERT_TRUE(t.wait_for("Terminal too small.")) << t.screen();
    // Enough to save a configuration blind, and an Escape that would quit.
    t.keys("Enter Enter Enter Enter Enter Enter Enter Enter Enter Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    t.tmux("resize-window -t t -x 80 -y 25");
    EXPECT_TRUE(t.wait_for("Press any key to start...")) << t.screen();
    EXPECT_EQ(t.screen().find("[exit="), std::string::npos);
    EXPECT_FALSE(dir.exists("CONFIG.OSC"));
    answer_defaults(t);
    t.keys("Enter");
    EXPECT_EQ(t.exit_status(), 1);
    EXPECT_EQ(dir.read("CONFIG.OSC"), kEnglishRecord + kEnglishRecord);
}

// Whether text on the captured line (capture-pane -e) is shown in reverse video.
bool shown_reverse(const std::string& line, const std::string& text) {
    size_t at = line.find(text);
    if (at == std::string::npos)
        return false;
    bool reverse = false;
    for (size_t i = 0; i < at; ++i) {
        if (line[i] != '\033' || i + 1 >= at || line[i + 1] != '[')
            continue;
        size_t end = line.find('m', i);
        if (end == std::string::npos || end > at)
            break;
        std::istringstream parameters(line.substr(i + 2, end - i - 2));
        std::string p;
        bool any = false;
        while (std::getline(parameters, p, ';')) {
            any = true;
            if (p.empty() || p == "0")
                reverse = false;
            else if (p == "7")
                reverse = true;
            else if (p == "27")
                reverse = false;
        }
        if (!any)
            reverse = false;
        i = end;
    }
    return reverse;
}

std::string pane_row(const std::string& screen, int r) {
    std::istringstream s(screen);
    std::string line;
    for (int i = 0; i < r && std::getline(s, line); ++i) {
    }
    return line;
}

// Terminals without colours: the windows are reverse video, the choice inside them is not.
TEST_F(KelmidTerminal, MonochromeTerminalShowsTheChoiceOfEveryPicker) {
    for (const char* term : {"vt100", "vt220"}) {
        SCOPED_TRACE(term);
        TempDir d;
        Terminal t(d, {std::string("TERM=") + term});
        t.at("Press any key to start...", "Enter");
        t.at("Press ESC to exit now", "Enter");
        ASSERT_TRUE(t.wait_for("Please select language"));
        std::string row = pane_row(t.screen(true), 8);
        EXPECT_FALSE(shown_reverse(row, "ENGLISH")) << row;
        EXPECT_TRUE(shown_reverse(row, "ITALIANO")) << row;
        EXPECT_TRUE(shown_reverse(row, "Please select language")) << row;
        t.keys("Space");
        for (int i = 0; i < 250 && !shown_reverse(row, "ENGLISH"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            row = pane_row(t.screen(true), 8);
        }
        EXPECT_TRUE(shown_reverse(row, "ENGLISH")) << row;
        EXPECT_FALSE(shown_reverse(row, "ITALIANO")) << row;
        t.keys("Space Enter");
        t.at("Please choose DMA channel", "Up");
        ASSERT_TRUE(t.wait_for("ENTER) :     2"));
        row = pane_row(t.screen(true), 12);
        EXPECT_TRUE(shown_reverse(row, "ENTER) :")) << row;
        EXPECT_FALSE(shown_reverse(row, " 2 ")) << row;
        t.keys("Enter");
        t.at("Please choose IRQ", "Enter");
        t.at("Please choose I/O base address", "Enter");
        ASSERT_TRUE(t.wait_for("Samlping Frequency"));
        row = pane_row(t.screen(true), 24);
        EXPECT_FALSE(shown_reverse(row, "30303")) << row;
        EXPECT_TRUE(shown_reverse(row, "Hz")) << row;
        t.keys("Escape");
        EXPECT_EQ(t.exit_status(), 1);
    }
}

// Whether a process has ended (gone, or a zombie nobody reaped yet) within timeout_ms.
bool process_ends(int pid, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        if (!std::getline(stat, text))
            return true;
        size_t paren = text.rfind(')');
        if (paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z')
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The terminal's session goes away with kelmid at the confirmation: it ends at once and
// writes nothing, whether the hang-up signal reaches it or (blocked) only the terminal's
// end does.
TEST_F(KelmidTerminal, HangUpEndsAtOnceWithoutWriting) {
    // A command that execs kelmid's command line with the hang-up signal blocked.
    constexpr const char* kBlockHangUp =
        "perl -e \"use POSIX; sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGHUP)); exec @ARGV\" ";
    for (const char* before : {"", kBlockHangUp}) {
        SCOPED_TRACE(before);
        TempDir d;
        Terminal t(d, {}, 80, 25, before);
        answer_defaults(t);
        int pid = t.kelmid_pid();
        ASSERT_GT(pid, 0);
        t.tmux("kill-pane -t t");
        // 5 s: a loaded machine under the sanitizers can take seconds to schedule the exit.
        EXPECT_TRUE(process_ends(pid, 5000)) << "kelmid still runs after the hang-up";
        if (!process_ends(pid, 0))
            kill(pid, SIGKILL);
        EXPECT_FALSE(d.exists("CONFIG.OSC"));
    }
}

long voluntary_switches(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::atol(line.c_str() + 24);
    }
    return -1;
}

// Waiting for a key, kelmid sleeps: a handful of wake-ups a second at most, not one per
// millisecond.
TEST_F(KelmidTerminal, IdleKelmidSleeps) {
    Terminal t(dir);
    t.at("Press any key to start...", "Enter");
    ASSERT_TRUE(t.wait_for("Press ESC to exit now"));
    int pid = t.kelmid_pid();
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    long before = voluntary_switches(pid);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    long after = voluntary_switches(pid);
    ASSERT_GE(before, 0);
    EXPECT_LT(after - before, 10);
    t.keys("Escape");
    EXPECT_EQ(t.exit_status(), 1);
}

// A terminal that is not UTF-8 gets the frames from its line-drawing set (tmux shows those
// cells between SO and SI), and no byte beyond ASCII.
TEST_F(KelmidTerminal, FramesFromTheLineDrawingSetWithoutUtf8) {
    Terminal t(dir, {"LC_ALL=C", "LANG=C"});
    ASSERT_TRUE(t.wait_for("Press any key to start..."));
    std::string screen = t.screen(true);
    EXPECT_NE(screen.find("\016lqqqqqqqqqq"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\016x"), std::string::npos) << screen;
    for (char c : screen)
        ASSERT_LT(uint8_t(c), 0x80) << screen;
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("Press ESC to exit now"));
    screen = t.screen(true);
    EXPECT_NE(screen.find("\016lqqqq"), std::string::npos) << screen;  // the double frame too
    t.keys("Escape");
    EXPECT_EQ(t.exit_status(), 1);
}

// Started in a terminal window of 80 x 24 (xterm's own size, with its window operations
// allowed), kelmid asks it to grow to 80 x 25 before it would say that it is too small: the
// screen fits, and ENTER through every step saves the settings.
TEST(KelmidInXterm, ATerminalTooSmallIsAskedToGrow) {
    for (const char* tool : {"xterm", "xdotool"}) {
        if (!have_program(tool))
            GTEST_SKIP() << tool << " is not installed";
    }
    TempDir dir;
    XServer x;
    if (!x.start(dir.file("xvfb.log")))
        GTEST_SKIP() << "Xvfb does not start: " << dir.read("xvfb.log");
    // Each size is written whole and then renamed, so that the file is never seen empty.
    const std::string line = "stty size >b; mv b before; " + shell_quoted(binary_path("kelmid")) +
                             "; stty size >a; mv a after; sleep 30";
    const int terminal = start_child([&] {
        if (chdir(dir.path.c_str()) != 0)
            return 127;
        setenv("DISPLAY", x.display.c_str(), 1);
        execlp("xterm", "xterm", "-xrm", "XTerm*allowWindowOps: true", "-e", "sh", "-c",
               line.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
    auto wait_for_file = [&](const std::string& name) {
        for (int i = 0; i < 250 && !dir.exists(name); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return dir.exists(name);
    };
    ASSERT_TRUE(wait_for_file("before"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    run_command("DISPLAY=" + x.display + " xdotool mousemove 100 100 key --delay 150" +
                " Return Return Return Return Return Return Return Return");
    EXPECT_TRUE(wait_for_file("after"));
    kill(terminal, SIGTERM);
    wait_child(terminal);
    EXPECT_EQ(dir.read("before"), "24 80\n");
    EXPECT_EQ(dir.read("after"), "25 80\n");
    EXPECT_EQ(dir.read("CONFIG.OSC"), kEnglishRecord + kEnglishRecord);
}

TEST(KelmidWithoutTerminal, SaysSoAndTouchesNothing) {
    TempDir dir;
    BinaryRun run = run_binary(binary_path("kelmid"), dir.path);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("needs a terminal"), std::string::npos) << run.err;
    EXPECT_FALSE(dir.exists("CONFIG.OSC"));
}

}  // namespace
