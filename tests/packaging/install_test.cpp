// The installed tree: `cmake --install` of this build into a temporary prefix, the files it
// holds and their checks (desktop-file-validate, appstreamcli, groff where installed); the
// launcher ostrevan with stand-ins for the programs, and once with the real ones in tmux.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/config_image.h"
#include "tests/support/run_binary.h"
#include "tests/support/x_server.h"

namespace {

int shell(const std::string& command) {
    int s = std::system(command.c_str());
    return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}

std::string read_all(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_program(const std::string& path, const std::string& text) {
    std::filesystem::remove(path);
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    std::fputs(text.c_str(), f);
    std::fclose(f);
    chmod(path.c_str(), 0755);
}

struct Installed : ::testing::Test {
    TempDir dir;
    std::string prefix;
    void SetUp() override {
        prefix = dir.file("prefix");
        ASSERT_EQ(shell(shell_quoted(OSTREVAN_CMAKE) + " --install " +
                        shell_quoted(OSTREVAN_BUILD_DIR) + " --prefix " + shell_quoted(prefix) +
                        " >" + shell_quoted(dir.file("install.log")) + " 2>&1"),
                  0)
            << dir.read("install.log");
    }
    std::string at(const std::string& relative) const { return prefix + "/" + relative; }
};

TEST_F(Installed, HoldsTheProgramsTheirDataAndTheirDescriptions) {
    for (const char* program : {"bin/vantori", "bin/kelmid", "bin/ostrevan"}) {
        struct stat st {};
        ASSERT_EQ(stat(at(program).c_str(), &st), 0) << program;
        EXPECT_TRUE((st.st_mode & S_IXUSR) != 0 && (st.st_mode & S_IXOTH) != 0) << program;
    }
    // The help pages as the build made them.
    for (const char* page : {"hlp_eng.dat", "hlp_ita.dat"}) {
        EXPECT_EQ(std::filesystem::file_size(at(std::string("share/ostrevan/") + page)), 8000u);
        EXPECT_EQ(shell("cmp -s " + shell_quoted(at(std::string("share/ostrevan/") + page)) + " " +
                        shell_quoted(binary_path(page))),
                  0)
            << page;
    }
    for (const char* file :
         {"share/man/man1/vantori.1", "share/man/man1/kelmid.1", "share/man/man1/ostrevan.1",
          "share/applications/org.ostrevan.Ostrevan.desktop",
          "share/icons/hicolor/scalable/apps/org.ostrevan.Ostrevan.svg",
          "share/metainfo/org.ostrevan.Ostrevan.metainfo.xml"})
        EXPECT_TRUE(std::filesystem::is_regular_file(at(file))) << file;

    // Nothing left for the build to fill in.
    EXPECT_EQ(shell("grep -rl '@[A-Z_]*@' " + shell_quoted(prefix) + "/share " +
                    shell_quoted(at("bin/ostrevan"))),
              1);
    // The desktop entry starts the launcher with the installed icon.
    std::string desktop = read_all(at("share/applications/org.ostrevan.Ostrevan.desktop"));
    EXPECT_NE(desktop.find("\nExec=ostrevan\n"), std::string::npos);
    EXPECT_NE(desktop.find("\nIcon=org.ostrevan.Ostrevan\n"), std::string::npos);
    EXPECT_NE(desktop.find("\nTerminal=false\n"), std::string::npos);
}

// The installed analyzer finds its video plugin in its installation's library folder.
TEST_F(Installed, RendersAVideoWithItsPlugin) {
    if (shell("command -v sox >/dev/null && command -v ffprobe >/dev/null") != 0)
        GTEST_SKIP() << "sox or ffprobe is not installed";
    const std::string run = dir.file("run");
    std::filesystem::create_directories(run);
    std::ofstream(run + "/CONFIG.OSC", std::ios::binary) << config_file();
    ASSERT_EQ(
        shell("sox -n -r 44100 -c 1 " + shell_quoted(run + "/tone.wav") + " synth 1 sine 1000"), 0);
    BinaryRun r = run_binary(at("bin/vantori"), run,
                             {"--play", "tone.wav", "--video", "tone.mkv", "--scale", "1"},
                             {"DISPLAY", "WAYLAND_DISPLAY"}, 60);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("vantori: wrote tone.mkv: 0:01.0, 60 frames at 60 fps"), std::string::npos)
        << r.err;
}

TEST_F(Installed, DescriptionsPassTheirValidators) {
    const std::string log = shell_quoted(dir.file("check.log"));
    if (have_program("desktop-file-validate")) {
        EXPECT_EQ(shell("desktop-file-validate " +
                        shell_quoted(at("share/applications/org.ostrevan.Ostrevan.desktop")) +
                        " >" + log + " 2>&1"),
                  0)
            << dir.read("check.log");
    }
    if (have_program("appstreamcli")) {
        EXPECT_EQ(shell("appstreamcli validate --no-net " +
                        shell_quoted(at("share/metainfo/org.ostrevan.Ostrevan.metainfo.xml")) +
                        " >" + log + " 2>&1"),
                  0)
            << dir.read("check.log");
    }
    if (have_program("groff")) {
        for (const char* page : {"vantori", "kelmid", "ostrevan"}) {
            std::string path = at(std::string("share/man/man1/") + page + ".1");
            EXPECT_EQ(
                shell("groff -man -ww -z -Tutf8 " + shell_quoted(path) + " >" + log + " 2>&1"), 0);
            EXPECT_EQ(dir.read("check.log"), "") << page;
        }
    }
    if (have_program("rsvg-convert")) {
        EXPECT_EQ(
            shell("rsvg-convert -w 48 -o " + shell_quoted(dir.file("icon.png")) + " " +
                  shell_quoted(at("share/icons/hicolor/scalable/apps/org.ostrevan.Ostrevan.svg"))),
            0);
    }
}

// The launcher with stand-ins for the programs and the terminal emulators, on a PATH of its
// own: each stand-in writes a line to the log.
struct Launcher : Installed {
    std::string tools, log, data_home;
    void SetUp() override {
        Installed::SetUp();
        if (HasFatalFailure())
            return;
        tools = dir.file("tools");
        log = dir.file("log");
        data_home = dir.file("data");
        std::filesystem::create_directory(tools);
        for (const char* tool : {"sh", "mkdir", "cp", "readlink", "dirname", "mktemp", "touch",
                                 "sleep", "cat", "rm", "ls", "tr", "pwd"}) {
            std::string found;
            FILE* p = popen((std::string("command -v ") + tool).c_str(), "r");
            char buf[512];
            if (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr)
                found = buf;
            if (p != nullptr)
                pclose(p);
            while (!found.empty() && found.back() == '\n')
                found.pop_back();
            if (!found.empty() && found[0] == '/')
                std::filesystem::create_symlink(found, tools + "/" + tool);
        }
        write_program(at("bin/kelmid"),
                      "#!/bin/sh\n"
                      "t=no; [ -t 0 ] && t=yes\n"
                      "echo \"kelmid $# in $(pwd) terminal=$t\" >>\"$LOG\"\n"
                      "[ -n \"${KELMID_SAVES:-}\" ] && echo settings >CONFIG.OSC\n"
                      "exit 1\n");
        write_program(at("bin/vantori"),
                      "#!/bin/sh\n"
                      "echo \"vantori $# in $(pwd) $(ls hlp_*.dat | tr '\\n' ' ')\" >>\"$LOG\"\n"
                      "exit 7\n");
        // Runs its command and waits for it, as xterm does.
        write_program(tools + "/fake-term",
                      "#!/bin/sh\necho \"terminal $1\" >>\"$LOG\"\nshift\nexec \"$@\"\n");
        // Hands the command over and returns at once, as server-based emulators do.
        write_program(tools + "/fake-server-term",
                      "#!/bin/sh\necho \"server terminal $1\" >>\"$LOG\"\nshift\n"
                      "(sleep 0.5; exec \"$@\") >/dev/null 2>&1 &\nexit 0\n");
        write_program(tools + "/broken-term", "#!/bin/sh\necho broken >>\"$LOG\"\nexit 3\n");
    }
    BinaryRun run(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
        std::filesystem::remove(log);
        std::vector<std::string> base{"PATH=" + tools,
                                      "LOG=" + log,
                                      "HOME=" + dir.file("home"),
                                      "XDG_DATA_HOME=" + data_home,
                                      "TERMINAL",
                                      "KELMID_SAVES"};
        base.insert(base.end(), env.begin(), env.end());
        return run_binary(at("bin/ostrevan"), dir.path, args, base);
    }
    std::string folder() const { return data_home + "/ostrevan"; }
};

TEST_F(Launcher, FirstRunSetsUpInATerminalThenStartsTheAnalyzerThere) {
    BinaryRun first = run({}, {"TERMINAL=fake-term", "KELMID_SAVES=1"});
    EXPECT_EQ(first.status, 7) << first.err;
    EXPECT_EQ(dir.read("log"), "terminal -e\nkelmid 0 in " + folder() +
                                   " terminal=no\nvantori 0 in " + folder() +
                                   " hlp_eng.dat hlp_ita.dat \n");
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(shell("cmp -s " + shell_quoted(folder() + "/hlp_ita.dat") + " " +
                    shell_quoted(at("share/ostrevan/hlp_ita.dat"))),
              0);

    // With settings saved, the analyzer starts at once; a help page of the user's stays.
    FILE* f = std::fopen((folder() + "/hlp_eng.dat").c_str(), "w");
    std::fputs("mine", f);
    std::fclose(f);
    BinaryRun again = run({}, {"TERMINAL=fake-term"});
    EXPECT_EQ(again.status, 7);
    EXPECT_EQ(dir.read("log"), "vantori 0 in " + folder() + " hlp_eng.dat hlp_ita.dat \n");
    EXPECT_EQ(std::filesystem::file_size(folder() + "/hlp_eng.dat"), 4u);

    // --setup runs the setup program again first.
    BinaryRun setup = run({"--setup"}, {"TERMINAL=fake-term"});
    EXPECT_EQ(setup.status, 7);
    EXPECT_EQ(dir.read("log"), "terminal -e\nkelmid 0 in " + folder() +
                                   " terminal=no\nvantori 0 in " + folder() +
                                   " hlp_eng.dat hlp_ita.dat \n");
}

TEST_F(Launcher, TheFolderComesFromTheArgumentOrTheDataHome) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string folder;
    } cases[] = {
        {{dir.file("mine/deeper")}, {}, dir.file("mine/deeper")},
        {{"--", dir.file("-dash")}, {}, dir.file("-dash")},
        {{"relative"}, {}, dir.file("relative")},
        {{}, {"XDG_DATA_HOME"}, dir.file("home/.local/share/ostrevan")},
        {{}, {"XDG_DATA_HOME="}, dir.file("home/.local/share/ostrevan")},
        {{}, {"XDG_DATA_HOME=not/absolute"}, dir.file("home/.local/share/ostrevan")},
    };
    for (Case& c : cases) {
        std::filesystem::remove_all(c.folder);
        c.env.push_back("TERMINAL=fake-term");
        c.env.push_back("KELMID_SAVES=1");
        BinaryRun r = run(c.args, c.env);
        EXPECT_EQ(r.status, 7) << c.folder << ": " << r.err;
        EXPECT_EQ(dir.read("log"), "terminal -e\nkelmid 0 in " + c.folder +
                                       " terminal=no\nvantori 0 in " + c.folder +
                                       " hlp_eng.dat hlp_ita.dat \n");
    }
}

TEST_F(Launcher, FindsATerminalEmulatorAndWaitsForTheSetup) {
    // Without TERMINAL, the system's x-terminal-emulator; one that returns at once is waited
    // for until the setup program has ended.
    std::filesystem::create_symlink(tools + "/fake-server-term", tools + "/x-terminal-emulator");
    BinaryRun r = run({}, {"KELMID_SAVES=1"});
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_EQ(dir.read("log"), "server terminal -e\nkelmid 0 in " + folder() +
                                   " terminal=no\nvantori 0 in " + folder() +
                                   " hlp_eng.dat hlp_ita.dat \n");

    // A TERMINAL that fails: the next one found.
    std::filesystem::remove(folder() + "/CONFIG.OSC");
    r = run({}, {"TERMINAL=broken-term", "KELMID_SAVES=1"});
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_EQ(dir.read("log"), "broken\nserver terminal -e\nkelmid 0 in " + folder() +
                                   " terminal=no\nvantori 0 in " + folder() +
                                   " hlp_eng.dat hlp_ita.dat \n");
}

// Each terminal emulator opens at 80 x 25 cells, told in its own way, and runs the setup
// program; one that cannot be told gets the command alone.  x-terminal-emulator is the
// program its alternative links to, and a Debian wrapper the program beside it.
TEST_F(Launcher, EachTerminalEmulatorIsToldTheSetupProgramsSize) {
    // Logs its name and the arguments before the command, then runs the command.
    const std::string stand_in = dir.file("stand-in");
    write_program(stand_in,
                  "#!/bin/sh\nline=${0##*/}\n"
                  "while [ $# -gt 0 ] && [ \"$1\" != sh ]; do line=\"$line $1\"; shift; done\n"
                  "echo \"$line\" >>\"$LOG\"\nexec \"$@\"\n");
    const std::string real = dir.file("real");
    std::filesystem::create_directories(real);
    struct Case {
        const char* name;
        const char* arguments;
    } cases[] = {
        {"xterm", " -geometry 80x25 -e"},
        {"uxterm", " -geometry 80x25 -e"},
        {"urxvt", " -geometry 80x25 -e"},
        {"gnome-terminal", " --geometry=80x25 --"},
        {"xfce4-terminal", " --geometry=80x25 -x"},
        {"mate-terminal", " --geometry=80x25 -x"},
        {"lxterminal", " --geometry=80x25 -e"},
        {"konsole", " -p TerminalColumns=80 -p TerminalRows=25 -e"},
        {"kitty",
         " -o remember_window_size=no -o initial_window_width=80c -o initial_window_height=25c"},
        {"alacritty", " -o window.dimensions.columns=80 -o window.dimensions.lines=25 -e"},
        {"foot", " --window-size-chars=80x25"},
        {"xdg-terminal-exec", ""},
        {"sakura", " -e"},
    };
    const std::string after = "\nkelmid 0 in " + folder() + " terminal=no\nvantori 0 in " +
                              folder() + " hlp_eng.dat hlp_ita.dat \n";
    for (const Case& c : cases) {
        std::filesystem::remove(folder() + "/CONFIG.OSC");
        std::filesystem::create_symlink(stand_in, tools + "/" + c.name);
        BinaryRun r = run({}, {std::string("TERMINAL=") + c.name, "KELMID_SAVES=1"});
        EXPECT_EQ(r.status, 7) << c.name << ": " << r.err;
        EXPECT_EQ(dir.read("log"), c.name + std::string(c.arguments) + after);
        std::filesystem::remove(tools + "/" + c.name);
    }
    // x-terminal-emulator links to the system's alternative, which links to the program:
    // a program, a wrapper with the program beside it, a wrapper alone, and a wrapper of a
    // program without a row of its own, which is kept with -e (Debian's tilix.wrapper turns
    // -e into tilix's -x; tilix's own -e takes one word).
    struct Alternative {
        const char* target;
        const char* beside;  // made beside the target too
        const char* logged;
    } alternatives[] = {
        {"konsole", nullptr, "konsole -p TerminalColumns=80 -p TerminalRows=25 -e"},
        {"xfce4-terminal.wrapper", "xfce4-terminal", "xfce4-terminal --geometry=80x25 -x"},
        {"gnome-terminal.wrapper", nullptr, "gnome-terminal.wrapper -e"},
        {"tilix.wrapper", "tilix", "tilix.wrapper -e"},
    };
    std::filesystem::create_directories(dir.file("alternatives"));
    for (const Alternative& a : alternatives) {
        std::filesystem::remove(folder() + "/CONFIG.OSC");
        for (const std::string& link :
             {tools + "/x-terminal-emulator", dir.file("alternatives/x-terminal-emulator")})
            std::filesystem::remove(link);
        std::filesystem::remove_all(real);
        std::filesystem::create_directories(real);
        std::filesystem::copy_file(stand_in, real + "/" + a.target);
        if (a.beside != nullptr)
            std::filesystem::copy_file(stand_in, real + "/" + a.beside);
        std::filesystem::create_symlink(real + "/" + a.target,
                                        dir.file("alternatives/x-terminal-emulator"));
        std::filesystem::create_symlink(dir.file("alternatives/x-terminal-emulator"),
                                        tools + "/x-terminal-emulator");
        BinaryRun r = run({}, {"KELMID_SAVES=1"});
        EXPECT_EQ(r.status, 7) << a.target << ": " << r.err;
        EXPECT_EQ(dir.read("log"), a.logged + after);
    }
}

TEST_F(Launcher, WithoutSettingsOrATerminalTheAnalyzerDoesNotStart) {
    // The setup program ends without saving.
    BinaryRun r = run({}, {"TERMINAL=fake-term"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.read("log"), "terminal -e\nkelmid 0 in " + folder() + " terminal=no\n");
    EXPECT_EQ(r.err, "ostrevan: the setup program saved no settings in " + folder() +
                         "; run ostrevan --setup to make them\n");

    // No terminal emulator at all.
    r = run({}, {"TERMINAL=broken-term", "KELMID_SAVES=1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.read("log"), "broken\n");
    EXPECT_EQ(r.err,
              "ostrevan: no terminal emulator could run the setup program kelmid: run "
              "ostrevan from a terminal, or name one in TERMINAL\n");
    EXPECT_FALSE(std::filesystem::exists(folder() + "/CONFIG.OSC"));
}

TEST_F(Launcher, AnswersItsOptions) {
    BinaryRun help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: ostrevan [--setup] [FOLDER]\n", 0), 0u) << help.out;
    for (const char* part : {"--setup", "XDG_DATA_HOME", "TERMINAL", "kelmid", "vantori"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    size_t start = 0;
    for (size_t end; (end = help.out.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 80u) << help.out.substr(start, end - start);
    BinaryRun version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("ostrevan (Ostrevan) ", 0), 0u);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--bogus"}, {"a", "b"}, {"--setup", "-x"}}) {
        BinaryRun bad = run(args);
        EXPECT_EQ(bad.status, 2) << args[0];
        EXPECT_EQ(bad.out, "");
        EXPECT_EQ(bad.err.rfind("ostrevan: ", 0), 0u) << bad.err;
        EXPECT_NE(bad.err.find("\nTry 'ostrevan --help'.\n"), std::string::npos) << bad.err;
    }
    EXPECT_FALSE(std::filesystem::exists(folder()));
    EXPECT_FALSE(std::filesystem::exists(dir.file("log")));
}

// The first run from the desktop's menu: standard input is no terminal, so the launcher opens
// xterm (on a private X server) for the real setup program, at 80 x 25 cells: the screen fits
// (xterm's own 80 x 24 would not, and its window operations are not allowed here, so the
// setup program cannot make it grow), and ENTER through every step saves the settings;
// then the analyzer (a stand-in) starts.
TEST_F(Installed, FromTheMenuTheSetupOpensInXtermAtItsSize) {
    for (const char* tool : {"xterm", "xdotool"}) {
        if (!have_program(tool))
            GTEST_SKIP() << tool << " is not installed";
    }
    XServer x;
    if (!x.start(dir.file("xvfb.log")))
        GTEST_SKIP() << "Xvfb does not start: " << dir.read("xvfb.log");
    write_program(at("bin/vantori"), "#!/bin/sh\nexit 7\n");
    dir.write("xresources", "XTerm*allowWindowOps: false\n");
    const std::string data = dir.file("data");
    BinaryRun run;
    std::thread launcher([&] {
        run = run_binary(at("bin/ostrevan"), dir.path, {},
                         {"DISPLAY=" + x.display, "WAYLAND_DISPLAY", "TERMINAL=xterm",
                          "XDG_DATA_HOME=" + data, "XENVIRONMENT=" + dir.file("xresources")},
                         60);
    });
    const std::string with_display = "DISPLAY=" + x.display + " ";
    bool shown = false;
    for (int i = 0; i < 100 && !shown; ++i) {
        shown =
            !run_command(with_display + "xdotool search --onlyvisible --class xterm 2>/dev/null")
                 .empty();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(shown) << "no xterm";
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    run_command(with_display + "xdotool mousemove 100 100 key --delay 150" +
                " Return Return Return Return Return Return Return Return");
    launcher.join();
    EXPECT_EQ(run.status, 7) << run.err;
    ASSERT_TRUE(std::filesystem::exists(data + "/ostrevan/CONFIG.OSC")) << run.err;
    EXPECT_EQ(std::filesystem::file_size(data + "/ostrevan/CONFIG.OSC"), 28u);
}

// The installed programs themselves: the launcher in a terminal (tmux) runs the real setup
// program there, answered with ENTER throughout, then the analyzer in the same folder, which
// without a display shows in that terminal until Esc.
TEST_F(Installed, LauncherRunsTheRealSetupInTheTerminalThenTheAnalyzer) {
    if (!have_program("tmux"))
        GTEST_SKIP() << "tmux is not installed";
    const std::string socket = shell_quoted(dir.file("tmux.sock"));
    const std::string data = dir.file("data");
    std::string line = "cd " + shell_quoted(dir.path) +
                       " && exec env -u DISPLAY -u WAYLAND_DISPLAY" +
                       " XDG_DATA_HOME=" + shell_quoted(data) + " sh -c '" + at("bin/ostrevan") +
                       " 2>err; echo \"[exit=$?]\"; sleep 60'";
    shell("tmux -S " + socket + " -f /dev/null new-session -d -s t -x 80 -y 25 " +
          shell_quoted(line) + " 2>/dev/null");
    auto screen = [&] {
        std::string out;
        FILE* p = popen(("tmux -S " + socket + " capture-pane -p -t t 2>/dev/null").c_str(), "r");
        char buf[4096];
        size_t n;
        while (p != nullptr && (n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        if (p != nullptr)
            pclose(p);
        return out;
    };
    auto wait_for = [&](const std::string& text) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            if (screen().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    for (const char* step :
         {"Press any key to start...", "Press ESC to exit now", "Please select language",
          "Please choose DMA channel", "Please choose IRQ", "Please choose I/O base address",
          "Samlping Frequency", "Setup Complete !"}) {
        ASSERT_TRUE(wait_for(step)) << step << "\n" << screen();
        shell("tmux -S " + socket + " send-keys -t t Enter");
    }
    // Without a display the analyzer shows in the same terminal; Esc ends it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    shell("tmux -S " + socket + " send-keys -t t Escape");
    EXPECT_TRUE(wait_for("[exit=0]")) << screen();
    shell("tmux -S " + socket + " kill-server 2>/dev/null");
    EXPECT_EQ(std::filesystem::file_size(data + "/ostrevan/CONFIG.OSC"), 28u);
    EXPECT_TRUE(std::filesystem::exists(data + "/ostrevan/hlp_eng.dat"));
    EXPECT_EQ(dir.read("err").find("no display"), std::string::npos) << dir.read("err");
}

}  // namespace
