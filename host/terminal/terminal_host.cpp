// A host for the text-mode program: the user's terminal.  The emulated text screen is shown
// on the terminal's alternate screen, the terminal's keys become BIOS key words, and when
// the program ends the terminal is given back as it was found.
//
// Without a terminal, or on one whose type is unknown, nothing runs: a message says why and
// the status is 2, as it is for a refused test option of the machine (machine_options.h),
// which is checked first.  SIGINT, SIGTERM, SIGHUP and SIGQUIT end the program as a break
// does; the terminal is restored and the signal then ends the process.  A terminal that goes
// away (hang-up, end of input, a read error) ends the program the same way, with the status
// of a hang-up, and is never waited on again.  A terminal smaller than 80 x 25 shows a
// message until it is made large enough; keys typed meanwhile are dropped, since they would
// drive windows nobody sees.  Idle, the host sleeps until a key, a resize, a signal, a
// waiting Escape is due or the program's own deadline.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "host/common/host_options.h"
#include "host/host.h"
#include "host/machine_options.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/screen_writer.h"
#include "host/terminal/terminfo.h"
#include "host/terminal/terminfo_keys.h"
#include "pc/pc.h"

namespace {

constexpr int64_t kRenderIntervalNs = 15 * 1000000LL;
constexpr int kNoTerminalStatus = 2;

struct TerminalHost {
    ScreenWriter writer;
    KeyDecoder keys;
    termios saved_termios{};
    std::string enter_sequence, leave_sequence;
    bool monochrome = false;
    bool active = false;
    int64_t last_render_ns = -kRenderIntervalNs;
    uint16_t pending_key = 0;  // a decoded key the full BIOS buffer did not take yet
    bool break_requested = false;
    bool terminal_gone = false;     // hang-up: nothing is read from or waited on it again
    std::string program_output[3];  // what the program wrote to stdout (1) and stderr (2)
    uint16_t cells[kTextCells];
};

TerminalHost g_host;

volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_resized = 0;
// Written by the signal handlers so that a wait on the terminal ends at once.
int g_wake_pipe[2] = {-1, -1};
// The bytes that give the terminal back, for the signal handler's last resort.
char g_leave_bytes[512];
size_t g_leave_length = 0;

int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void write_all(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t n = ::write(fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;  // the terminal is gone (hang-up): nothing more to do
        }
        bytes += n;
        count -= size_t(n);
    }
}

void wake_up() {
    if (g_wake_pipe[1] >= 0) {
        int saved = errno;
        char b = 0;
        (void)!::write(g_wake_pipe[1], &b, 1);
        errno = saved;
    }
}

void on_signal(int sig) {
    if (g_signal != 0) {
        // A second signal: the program did not end in time.  Give the terminal back here.
        write_all(STDOUT_FILENO, g_leave_bytes, g_leave_length);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_host.saved_termios);
        _exit(128 + sig);
    }
    g_signal = sig;
    wake_up();
}

void on_resize(int) {
    g_resized = 1;
    wake_up();
}

void terminal_size(int* columns, int* rows) {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        *columns = ws.ws_col;
        *rows = ws.ws_row;
        return;
    }
    *columns = terminfo_number("cols");
    *rows = terminfo_number("lines");
}

void cursor_to(std::string& out, int row, int column) {
    out += terminfo_format("cup", row, column);
}

void load_caps(TerminalHost& h) {
    TerminalCaps& c = h.writer.caps;
    c.cursor_to = cursor_to;
    c.clear_screen = terminfo_string("clear");
    c.attributes_off = terminfo_string("sgr0");
    c.blink = terminfo_string("blink");
    c.bold = terminfo_string("bold");
    c.underline = terminfo_string("smul");
    c.reverse = terminfo_string("rev");
    c.cursor_invisible = terminfo_string("civis");
    c.cursor_visible = terminfo_string("cnorm");
    int colours = terminfo_number("colors");
    bool has_colour =
        colours >= 8 && !terminfo_string("setaf").empty() && !terminfo_string("setab").empty();
    c.colours = has_colour ? colours : 0;
    if (has_colour) {
        for (int i = 0; i < 16; ++i)
            c.foreground[i] = terminfo_format("setaf", i < colours ? i : i - 8);
        for (int i = 0; i < 8; ++i)
            c.background[i] = terminfo_format("setab", i);
    }
    h.monochrome = !has_colour;
    // The character set the user's locale gives the terminal.
    c.utf8 = true;
    c.latin1 = false;
    const char* previous = setlocale(LC_CTYPE, nullptr);
    std::string saved_locale = previous != nullptr ? previous : "C";
    if (setlocale(LC_CTYPE, "") != nullptr) {
        std::string codeset = nl_langinfo(CODESET);
        c.utf8 = codeset == "UTF-8";
        c.latin1 = codeset == "ISO-8859-1" || codeset == "ISO-8859-15";
    }
    setlocale(LC_CTYPE, saved_locale.c_str());
    if (!c.utf8) {
        c.acs_on = terminfo_string("smacs");
        c.acs_off = terminfo_string("rmacs");
        set_line_drawing(c, terminfo_string("acsc"));
    }

    key_decoder_init(h.keys);
    key_decoder_add_terminfo_keys(h.keys);

    // Entering: save the cursor, alternate screen, keypad keys, no automatic margins (a
    // cell in the last column of the last row must not scroll).  Leaving undoes each.
    std::string save = terminfo_string("sc");
    std::string restore = terminfo_string("rc");
    if (save.empty() || restore.empty()) {
        save = "\0337";
        restore = "\0338";
    }
    h.enter_sequence = save + terminfo_string("smcup") + terminfo_string("smkx") +
                       terminfo_string("rmam") + (c.utf8 ? "" : terminfo_string("enacs"));
    h.leave_sequence = terminfo_string("sgr0") + terminfo_string("clear") +
                       terminfo_string("smam") + terminfo_string("rmkx") +
                       terminfo_string("cnorm") + terminfo_string("rmcup") + restore;
    g_leave_length = h.leave_sequence.size() < sizeof g_leave_bytes ? h.leave_sequence.size() : 0;
    std::memcpy(g_leave_bytes, h.leave_sequence.data(), g_leave_length);
}

void install_signals() {
    if (::pipe(g_wake_pipe) == 0) {
        for (int fd : g_wake_pipe) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    } else {
        g_wake_pipe[0] = g_wake_pipe[1] = -1;
    }
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(sig, &sa, nullptr);
    struct sigaction wr {};
    wr.sa_handler = on_resize;
    sigemptyset(&wr.sa_mask);
    sigaction(SIGWINCH, &wr, nullptr);
    // Suspending would leave the terminal raw under the shell.
    signal(SIGTSTP, SIG_IGN);
}

void enter_terminal(TerminalHost& h) {
    termios raw = h.saved_termios;
    raw.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    raw.c_oflag &= ~tcflag_t(OPOST);
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO | IEXTEN);
    raw.c_lflag |= ISIG;  // Ctrl-C and Ctrl-\ arrive as signals
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    write_all(STDOUT_FILENO, h.enter_sequence.data(), h.enter_sequence.size());
    h.active = true;
    int columns = 0, rows = 0;
    terminal_size(&columns, &rows);
    screen_writer_resize(h.writer, columns, rows);
    screen_writer_invalidate(h.writer);
}

void leave_terminal(TerminalHost& h) {
    if (!h.active)
        return;
    write_all(STDOUT_FILENO, h.leave_sequence.data(), h.leave_sequence.size());
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &h.saved_termios);
    h.active = false;
}

void render(TerminalHost& h) {
    uint8_t mode = pc::mem_read8(pc::kBdaVideoMode);
    uint32_t base = mode == 7 ? 0xB0000 : 0xB8000;
    for (int i = 0; i < kTextCells; ++i)
        h.cells[i] = pc::mem_read16(base + uint32_t(i) * 2);
    uint16_t cursor = pc::mem_read16(pc::kBdaCursorPos);
    h.writer.out.clear();
    screen_writer_update(h.writer, h.cells, h.monochrome, cursor >> 8, cursor & 0xFF);
    write_all(STDOUT_FILENO, h.writer.out.data(), h.writer.out.size());
    h.last_render_ns = steady_ns();
}

// The terminal went away: the program ends as after a hang-up, once.
void terminal_lost(TerminalHost& h) {
    if (h.terminal_gone)
        return;
    h.terminal_gone = true;
    if (!h.break_requested) {
        h.break_requested = true;
        pc::request_break(128 + SIGHUP);
    }
}

// True when the terminal has bytes not read yet (they may end a sequence that is held).
bool terminal_has_bytes(TerminalHost& h) {
    if (h.terminal_gone)
        return false;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

bool deliver_keys(TerminalHost& h) {
    for (;;) {
        if (h.pending_key == 0) {
            // A held Escape or sequence start is decided by the delay only when nothing
            // more waits in the terminal: bytes typed during a pause came together.
            int64_t now = steady_ns();
            int64_t due = key_decoder_deadline(h.keys);
            if (due >= 0 && now >= due && terminal_has_bytes(h))
                now = h.keys.last_byte_ns;
            if (!key_decoder_next(h.keys, now, &h.pending_key))
                return true;
        }
        if (!screen_fits(h.writer)) {
            h.pending_key = 0;  // the screen cannot be seen: the key does nothing
            continue;
        }
        if (!pc::push_key(h.pending_key))
            return false;  // the BIOS buffer is full: the rest waits in the terminal
        h.pending_key = 0;
    }
}

// Takes bytes from the terminal only as far as the decoder has room and the BIOS buffer
// takes the keys; what is typed ahead beyond that waits in the terminal's own queue.
void read_terminal(TerminalHost& h) {
    while (deliver_keys(h)) {
        if (h.terminal_gone)
            return;
        int room = KeyDecoder::kBufferBytes - h.keys.length;
        if (room <= 0)
            return;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int ready = ::poll(&p, 1, 0);
        if (ready <= 0)
            return;
        if ((p.revents & POLLIN) == 0) {
            if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
                terminal_lost(h);
            return;
        }
        uint8_t bytes[KeyDecoder::kBufferBytes];
        ssize_t n = ::read(STDIN_FILENO, bytes, size_t(room));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (n <= 0) {
            // Readable but nothing to read is the end of the terminal (a raw terminal with
            // bytes pending never reads 0); an error such as EIO too.
            terminal_lost(h);
            return;
        }
        key_decoder_feed(h.keys, bytes, int(n), steady_ns());
    }
}

void on_poll(void* ctx) {
    TerminalHost& h = *static_cast<TerminalHost*>(ctx);
    if (g_signal != 0 && !h.break_requested) {
        h.break_requested = true;
        pc::request_break(128 + g_signal);
    }
    if (g_resized != 0) {
        g_resized = 0;
        int columns = 0, rows = 0;
        terminal_size(&columns, &rows);
        screen_writer_resize(h.writer, columns, rows);
        h.last_render_ns = -kRenderIntervalNs;
    }
    read_terminal(h);
    if (steady_ns() - h.last_render_ns >= kRenderIntervalNs)
        render(h);
}

// Milliseconds for poll from a wait in nanoseconds (rounded up); -1 waits without end.
int poll_timeout_ms(int64_t wait_ns) {
    if (wait_ns == pc::kNoDeadline)
        return -1;
    int64_t ms = (wait_ns + 999999) / 1000000;
    return ms > std::numeric_limits<int>::max() ? -1 : int(ms);
}

// The program waits until deadline_ns (machine clock; pc::kNoDeadline when nothing is
// due): sleep until then, or until the terminal has bytes, a waiting Escape is due, a
// signal or a resize comes.  The screen is brought up to date first, so that a long sleep
// never leaves a change unshown.
void on_idle(void* ctx, int64_t deadline_ns) {
    TerminalHost& h = *static_cast<TerminalHost*>(ctx);
    if ((g_signal != 0 && !h.break_requested) || g_resized != 0)
        return;  // on_poll has news to act on
    int64_t now = steady_ns();
    int64_t wait = pc::kNoDeadline;
    if (deadline_ns != pc::kNoDeadline)
        wait = deadline_ns - pc::now_ns();
    int64_t escape_due = key_decoder_deadline(h.keys);
    if (escape_due >= 0 && escape_due - now < wait)
        wait = escape_due - now;
    if (wait <= 0)
        return;
    if (wait > h.last_render_ns + kRenderIntervalNs - now)
        render(h);  // what changed since the last picture is shown before a long sleep
    // While the BIOS buffer or the decoder is full, bytes typed ahead wait in the terminal
    // and do not end the sleep; a hang-up still does.
    bool take_keys = h.pending_key == 0 && h.keys.length < KeyDecoder::kBufferBytes;
    pollfd p[2] = {{h.terminal_gone ? -1 : STDIN_FILENO, short(take_keys ? POLLIN : 0), 0},
                   {g_wake_pipe[0], POLLIN, 0}};
    if (::poll(p, 2, poll_timeout_ms(wait)) > 0 && (p[1].revents & POLLIN) != 0) {
        char drain[64];
        while (::read(g_wake_pipe[0], drain, sizeof drain) > 0) {
        }
    }
    if ((p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (p[0].revents & POLLIN) == 0)
        terminal_lost(h);
}

void on_output(void* ctx, uint16_t handle, const char* bytes, uint32_t count) {
    TerminalHost& h = *static_cast<TerminalHost*>(ctx);
    h.program_output[handle == pc::kStderr ? 2 : 1].append(bytes, count);
}

}  // namespace

int host_run(const char* program_name, void (*entry)(), int argc, char** argv) {
    int option_status = 0;
    if (!host_options_let_run(HostKind::terminal, program_name, argc, argv, &option_status))
        return option_status;
    pc::MachineConfig config;
    if (!machine_config_from_environment(program_name, &config))
        return kBadMachineOptionStatus;
    TerminalHost& h = g_host;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fprintf(stderr,
                     "%s: this program needs a terminal: start it from a terminal window "
                     "(standard input and output must be the terminal)\n",
                     program_name);
        return kNoTerminalStatus;
    }
    const char* term = std::getenv("TERM");
    if (!terminfo_load_from_environment(program_name, STDOUT_FILENO))
        return kNoTerminalStatus;
    if (terminfo_string("cup").empty()) {
        std::fprintf(stderr, "%s: the terminal \"%s\" cannot place the cursor\n", program_name,
                     term);
        return kNoTerminalStatus;
    }
    if (tcgetattr(STDIN_FILENO, &h.saved_termios) != 0) {
        std::fprintf(stderr, "%s: cannot read the terminal's settings\n", program_name);
        return kNoTerminalStatus;
    }
    load_caps(h);
    // The escape delay in milliseconds, as terminal libraries take it from ESCDELAY.
    if (const char* delay = std::getenv("ESCDELAY"); delay != nullptr && delay[0] != 0) {
        char* end = nullptr;
        long ms = std::strtol(delay, &end, 10);
        if (*end == 0 && ms >= 0 && ms <= 10000)
            h.keys.escape_delay_ns = int64_t(ms) * 1000000;
    }

    config.boot_video_mode = h.monochrome ? 7 : 3;
    pc::HostHooks hooks;
    hooks.ctx = &h;
    hooks.poll = on_poll;
    hooks.idle = on_idle;
    hooks.std_output = on_output;
    pc::machine_reset(config, hooks);
    // The blank screen of a freshly booted PC.
    pc::Regs r;
    r.ax = config.boot_video_mode;
    pc::int86(0x10, r);

    install_signals();
    signal(SIGXFSZ, SIG_IGN);  // a file-size limit makes a write short; the program reports it
    enter_terminal(h);
    render(h);
    int status = pc::run_program(entry);
    leave_terminal(h);

    for (int fd : {1, 2})
        write_all(fd, h.program_output[fd].data(), h.program_output[fd].size());
    if (g_signal != 0) {
        int sig = g_signal;
        signal(sig, SIG_DFL);
        raise(sig);
    }
    return status;
}
