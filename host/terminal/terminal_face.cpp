// The terminal face, for both programs: the emulated screen on the terminal's alternate
// screen, the terminal's keys as BIOS key words, and the terminal given back exactly as it
// was found on every way out (the program's end, a break, a signal, a lost terminal).  This
// is the only place that sets the terminal's attributes.
//
// A text screen is drawn as cells (screen_writer: only the cells that changed), a graphics
// screen as an image (terminal_picture: Unicode block symbols in colour, sixel or the kitty
// graphics protocol, as --picture KIND says or the terminal's answer to the device
// attributes query tells).  The setup program's screen stands at the top left, the
// analyzer's text pages (its help) in the middle; a text screen larger than the terminal is
// the setup program's message that the terminal is too small (keys typed meanwhile are
// dropped, since they would drive windows nobody sees), once the terminal was asked to grow
// and did not, and for the analyzer an image like its graphics screen.  On a terminal without
// colours the setup program gets the monochrome adapter.
//
// Pictures go out at most one period apart (15 ms for cells, 33 ms for an image), and only
// when the terminal has taken the last one and has room: the bytes go in pieces as the
// terminal takes them, and a picture that took long pushes the next one back by as long, so
// that a slow link (SSH) gets fewer pictures instead of a growing queue.
//
// Ctrl-C is the analyzer's break key, as in its window (status 0); for the setup program it
// is the terminal's interrupt, which ends it through the core's ending signals.  Tab and
// Shift+Tab step the analyzer's recorded source, as in its window, and the terminal's title
// (kept and given back where the terminal keeps titles) names what the input records.  A terminal
// that goes away (hang-up, end of input, a read error) ends the program as a hang-up does,
// and is never waited on again.  Whatever the libraries print on standard error while the
// terminal shows the program is kept and printed after.  Without a terminal, or on one whose
// type is unknown or cannot place the cursor, the face does not open: a message says why,
// status 2.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/core/core.h"
#include "host/core/end_signals.h"
#include "host/core/printable.h"
#include "host/core/text_screen.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/screen_writer.h"
#include "host/terminal/terminal_picture.h"
#include "host/terminal/terminfo.h"
#include "host/terminal/terminfo_keys.h"
#include "pc/pc.h"
#include "pc/vga.h"

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kCellsIntervalNs = 15 * kMs;
constexpr int64_t kImageIntervalNs = 33 * kMs;  // at most 30 pictures a second
constexpr int64_t kRemoteEscapeDelayNs = 80 * kMs;
constexpr int kNoTerminalStatus = 2;
constexpr uint16_t kWordCtrlC = 0x2E03;
constexpr size_t kWritePiece = 4096;
constexpr int64_t kStalledAfterSignalNs = 2000 * kMs;
constexpr int kGraphicsWidth = 640;
constexpr uint8_t kMonochromeMode = 7;
constexpr int kTypedAheadBytes = 1024;

struct TerminalFace {
    const char* name = "";
    bool graphics = false;  // the analyzer: images, Ctrl-C as its break key
    KeyDecoder keys;
    ScreenWriter writer;
    termios saved_termios{};
    std::string enter_sequence, leave_sequence;
    bool active = false;
    bool lost = false;        // the terminal went away: nothing more is read or written
    bool monochrome = false;  // no colours: the setup program's monochrome adapter
    uint8_t boot_mode = 3;
    PictureKind kind = PictureKind::symbols;
    bool image_shown = false;  // the terminal shows an image (not cells)
    // The terminal's answer to the device attributes query, when it did not come in time:
    // taken out of the keys when it comes late (0: not awaited, 1: awaited, 2: ESC seen,
    // 3: ESC [ seen, 4: inside the answer).
    int late_answer = 0;
    int64_t late_answer_until_ns = 0;
    // The bytes of keys typed before the answer came, read with it: they go to the decoder
    // before anything read after them.
    uint8_t typed_ahead[kTypedAheadBytes];
    int typed_ahead_length = 0;
    int typed_ahead_taken = 0;
    uint16_t pending_key = 0;  // a decoded key the full BIOS buffer did not take yet
    int64_t next_picture_ns = 0;
    bool want_room = false;  // a picture waits for the terminal to take bytes
    bool titled = false;     // the terminal's own title was kept, and is given back
    int saved_stderr = -1;   // the real standard error while the libraries' one is kept
    int kept_stderr = -1;
    std::string out;
    uint32_t pixels[pc::kVgaMaxWidth * pc::kVgaMaxHeight];
    uint16_t text[kMostTextColumns * kMostTextRows];
};

TerminalFace g_face;
TtyPicture g_picture;

volatile sig_atomic_t g_resized = 0;
// Written by the resize handler and the core's signal thread so that a wait ends at once.
int g_wake_pipe[2] = {-1, -1};
// The bytes that give the terminal back, for the last resort of a second signal.
char g_leave_bytes[512];
size_t g_leave_length = 0;

int64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// False when the terminal is gone (hang-up, closed), or when it took nothing for a while
// after a signal asked the program to end (a stalled link must not keep it).  The bytes go
// in pieces, each once the terminal has room, so that a slow link never blocks for long.
bool write_all(int fd, const char* bytes, size_t count) {
    int64_t progress_ns = now_ns();
    while (count > 0) {
        pollfd p{fd, POLLOUT, 0};
        int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return false;
        if (ready <= 0 || (p.revents & POLLOUT) == 0) {
            if (end_signal_came() && now_ns() - progress_ns > kStalledAfterSignalNs)
                return false;
            continue;
        }
        ssize_t n = ::write(fd, bytes, count < kWritePiece ? count : kWritePiece);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        bytes += n;
        count -= size_t(n);
        progress_ns = now_ns();
    }
    return true;
}

void wake() {
    if (g_wake_pipe[1] >= 0) {
        int saved = errno;
        char b = 0;
        (void)!::write(g_wake_pipe[1], &b, 1);
        errno = saved;
    }
}

void drain_wake() {
    char drain[64];
    while (g_wake_pipe[0] >= 0 && ::read(g_wake_pipe[0], drain, sizeof drain) > 0) {
    }
}

void on_resize(int) {
    g_resized = 1;
    wake();
}

bool terminal_usable() {
    return isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0;
}

void terminal_size(int* columns, int* rows, int* cell_width, int* cell_height) {
    winsize ws{};
    *cell_width = 1;
    *cell_height = 2;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        *columns = ws.ws_col;
        *rows = ws.ws_row;
        if (ws.ws_xpixel >= ws.ws_col && ws.ws_ypixel >= ws.ws_row) {
            *cell_width = ws.ws_xpixel / ws.ws_col;
            *cell_height = ws.ws_ypixel / ws.ws_row;
        }
        return;
    }
    *columns = terminfo_number("cols");
    *rows = terminfo_number("lines");
}

ColourDepth colour_depth() {
    const char* colorterm = std::getenv("COLORTERM");
    if (colorterm != nullptr &&
        (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
        return ColourDepth::truecolour;
    if (terminfo_flag("RGB") || terminfo_flag("Tc") || terminfo_number("colors") >= 0x1000000)
        return ColourDepth::truecolour;
    return terminfo_number("colors") >= 256 ? ColourDepth::indexed256 : ColourDepth::indexed16;
}

void cursor_to(std::string& out, int row, int column) {
    std::string cup = terminfo_format("cup", row, column);
    if (cup.empty())
        cup = "\033[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
    out += cup;
}

// The cells' control strings, in the character set the user's locale gives the terminal.
void load_cells(TerminalFace& f) {
    TerminalCaps& c = f.writer.caps;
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
    f.monochrome = !has_colour;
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
}

void set_leave_bytes(const TerminalFace& f) {
    g_leave_length = f.leave_sequence.size() < sizeof g_leave_bytes ? f.leave_sequence.size() : 0;
    std::memcpy(g_leave_bytes, f.leave_sequence.data(), g_leave_length);
}

// Entering: save the cursor, alternate screen, keypad in application mode, no automatic
// margins (a cell in the last column of the last row must not scroll), cursor hidden, a
// clear screen.  Leaving undoes each.
void load_sequences(TerminalFace& f) {
    std::string save = terminfo_string("sc");
    std::string restore = terminfo_string("rc");
    if (save.empty() || restore.empty()) {
        save = "\0337";
        restore = "\0338";
    }
    std::string keypad_on = terminfo_string("smkx"), keypad_off = terminfo_string("rmkx");
    if (keypad_on.find("\033=") == std::string::npos) {
        keypad_on += "\033=";
        keypad_off += "\033>";
    }
    std::string alternate_on = terminfo_string("smcup"), alternate_off = terminfo_string("rmcup");
    if (alternate_on.empty()) {
        alternate_on = "\033[?1049h";
        alternate_off = "\033[?1049l";
    }
    const bool utf8 = f.writer.caps.utf8;
    f.enter_sequence = save + alternate_on + keypad_on + terminfo_string("rmam") + "\033[?7l" +
                       "\033[?25l" + "\033[0m" + "\033[2J" + (utf8 ? "" : terminfo_string("enacs"));
    f.leave_sequence = std::string("\033[0m") + "\033[2J" + terminfo_string("smam") + "\033[?7h" +
                       keypad_off + "\033[?25h" + terminfo_string("cnorm") + alternate_off +
                       restore;
    set_leave_bytes(f);
}

void fit_to_terminal(TerminalFace& f) {
    int columns = 0, rows = 0, cell_width = 1, cell_height = 2;
    terminal_size(&columns, &rows, &cell_width, &cell_height);
    screen_writer_resize(f.writer, columns, rows);
    if (f.graphics)
        tty_picture_resize(g_picture, columns, rows, cell_width, cell_height);
    f.next_picture_ns = 0;
    core_picture_dirty();
}

void enter_terminal(TerminalFace& f) {
    termios raw = f.saved_termios;
    raw.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    raw.c_oflag &= ~tcflag_t(OPOST);
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO | IEXTEN);
    if (f.graphics)
        raw.c_lflag &= ~tcflag_t(ISIG);  // Ctrl-C is the break key: signals come from outside
    else
        raw.c_lflag |= ISIG;  // Ctrl-C and Ctrl-\ are the terminal's signals
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);  // keys typed before the start are kept
    write_all(STDOUT_FILENO, f.enter_sequence.data(), f.enter_sequence.size());
    f.active = true;
    fit_to_terminal(f);
    screen_writer_invalidate(f.writer);
}

void leave_terminal(TerminalFace& f) {
    if (!f.active)
        return;
    if (!f.lost)
        write_all(STDOUT_FILENO, f.leave_sequence.data(), f.leave_sequence.size());
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &f.saved_termios);
    f.active = false;
}

// The terminal went away: the program ends as after a hang-up, once (unless a signal asks
// it to end already).
void terminal_lost(TerminalFace& f) {
    if (f.lost)
        return;
    f.lost = true;
    if (!end_signal_came())
        pc::request_break(128 + SIGHUP);
}

// The setup program's screen does not fit the terminal: the terminal is asked to grow to it
// with the window-size control sequence of xterm (CSI 8 ; rows ; columns t, which many
// terminals take), and the resize that answers is awaited a moment before the message that
// the terminal is too small shows.  A terminal that cannot grow or does not take the request
// leaves it at that.
constexpr int64_t kGrowWaitNs = 500 * kMs;

void ask_to_grow(TerminalFace& f) {
    const int columns = f.writer.columns > kTextColumns ? f.writer.columns : kTextColumns;
    const int rows = f.writer.rows > kTextRows ? f.writer.rows : kTextRows;
    const std::string ask = "\033[8;" + std::to_string(rows) + ";" + std::to_string(columns) + "t";
    if (!write_all(STDOUT_FILENO, ask.data(), ask.size()))
        return;
    const int64_t end = now_ns() + kGrowWaitNs;
    for (int64_t left = kGrowWaitNs; g_resized == 0 && left > 0; left = end - now_ns()) {
        pollfd p{g_wake_pipe[0], POLLIN, 0};
        if (::poll(&p, 1, int(left / kMs) + 1) > 0)
            drain_wake();  // a wake that is no resize must not end the next poll at once
    }
    drain_wake();
    if (g_resized != 0) {
        g_resized = 0;
        fit_to_terminal(f);
    }
}

// Standard error goes into a file of its own while the terminal shows the program.
void keep_stderr(TerminalFace& f) {
    int kept = memfd_create("stderr", MFD_CLOEXEC);
    if (kept < 0)
        return;
    f.saved_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (f.saved_stderr < 0 || dup2(kept, STDERR_FILENO) < 0) {
        close(kept);
        return;
    }
    f.kept_stderr = kept;
}

void release_stderr(TerminalFace& f) {
    if (f.kept_stderr < 0)
        return;
    std::fflush(stderr);
    dup2(f.saved_stderr, STDERR_FILENO);
    close(f.saved_stderr);
    char buffer[4096];
    ssize_t n;
    off_t at = 0;
    while ((n = pread(f.kept_stderr, buffer, sizeof buffer, at)) > 0) {
        write_all(STDERR_FILENO, buffer, size_t(n));
        at += n;
    }
    close(f.kept_stderr);
    f.kept_stderr = -1;
}

// --picture=KIND (the options refused any other kind before a face opens).
PictureKind picture_option(const std::string& name) {
    if (name == "sixel")
        return PictureKind::sixel;
    if (name == "kitty")
        return PictureKind::kitty;
    return PictureKind::symbols;
}

// A byte of a key typed before the answer to the device attributes query.
void keep_typed_ahead(TerminalFace& f, uint8_t byte) {
    f.typed_ahead[f.typed_ahead_length++] = byte;
}

// What the terminal can show when no option says: kitty's protocol in kitty, sixel where
// the terminal's primary device attributes name it (4), else symbols.  Asked once the
// terminal is raw; the answer is awaited for a moment only.  Keys typed ahead come before
// the answer: they are kept for the decoder as they are read (while there is room: the rest
// waits in the terminal, and the answer behind it is then taken as late), and only the
// bytes from ESC [ ? on are the answer.
PictureKind detect_picture_kind(TerminalFace& f) {
    const char* term = std::getenv("TERM");
    const char* kitty = std::getenv("KITTY_WINDOW_ID");
    if ((term != nullptr && std::strcmp(term, "xterm-kitty") == 0) ||
        (kitty != nullptr && kitty[0] != 0))
        return PictureKind::kitty;
    if (!write_all(STDOUT_FILENO, "\033[c", 3))
        return PictureKind::symbols;
    // ESC, ESC [, then ESC [ ? and the answer's parameters up to its c.
    char answer[64];
    size_t length = 0;
    bool answered = false;
    const char* ssh = std::getenv("SSH_CONNECTION");
    int64_t end = now_ns() + (ssh != nullptr && ssh[0] != 0 ? 800 : 300) * kMs;
    // Room for a byte and an ESC [ that turns out to be a key's.
    while (!answered && length < sizeof answer - 1 &&
           f.typed_ahead_length + 3 <= kTypedAheadBytes) {
        int64_t left = end - now_ns();
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, int(left / kMs) + 1) <= 0 || (p.revents & POLLIN) == 0)
            break;
        uint8_t b = 0;
        if (::read(STDIN_FILENO, &b, 1) <= 0)
            break;
        if (length >= 3) {
            answer[length++] = char(b);
            answered = b == 'c';
            continue;
        }
        const char expected = length == 0 ? '\033' : length == 1 ? '[' : '?';
        if (char(b) == expected) {
            answer[length++] = char(b);
            continue;
        }
        // What looked like the answer's start was a key's.
        for (size_t i = 0; i < length; ++i)
            keep_typed_ahead(f, uint8_t(answer[i]));
        length = 0;
        if (b == 0x1B)
            answer[length++] = char(b);
        else
            keep_typed_ahead(f, b);
    }
    answer[length] = 0;
    if (!answered) {
        // No answer yet: it may still come, and must not be taken for keys then; what of its
        // start came waits for what follows.
        f.late_answer = length >= 3 ? 4 : int(length) + 1;
        f.late_answer_until_ns = now_ns() + 5000 * kMs;
        return PictureKind::symbols;
    }
    // ESC [ ? 6 2 ; 4 ; 2 2 c: the parameters after the first.
    for (const char* c = answer + 3; *c != 0 && *c != 'c'; ++c) {
        if (*c == ';' && c[1] == '4' && (c[2] == ';' || c[2] == 'c'))
            return PictureKind::sixel;
    }
    return PictureKind::symbols;
}

void install_wake() {
    if (::pipe(g_wake_pipe) == 0) {
        for (int fd : g_wake_pipe) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    } else {
        g_wake_pipe[0] = g_wake_pipe[1] = -1;
    }
    struct sigaction wr {};
    wr.sa_handler = on_resize;
    sigemptyset(&wr.sa_mask);
    sigaction(SIGWINCH, &wr, nullptr);
}

void remove_wake() {
    signal(SIGWINCH, SIG_DFL);
    for (int& fd : g_wake_pipe) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

FaceOpen open(const HostRun& run, pc::MachineConfig* config) {
    TerminalFace& f = g_face;
    FaceOpen answer;
    answer.status = kNoTerminalStatus;
    f.name = run.program.name;
    f.graphics = run.program.kind == ProgramKind::graphics;
    const bool kind_given = f.graphics && !run.options.picture.empty();
    if (f.graphics)
        f.kind = picture_option(run.options.picture);
    if (!terminal_usable()) {
        std::fprintf(stderr,
                     f.graphics ? "%s: no terminal to draw in: start it from a terminal window "
                                  "(standard input and output must be the terminal)\n"
                                : "%s: this program needs a terminal: start it from a terminal "
                                  "window (standard input and output must be the terminal)\n",
                     f.name);
        return answer;
    }
    const char* term = std::getenv("TERM");
    if (!terminfo_load_from_environment(f.name, STDOUT_FILENO))
        return answer;
    if (!f.graphics && terminfo_string("cup").empty()) {
        std::fprintf(stderr, "%s: the terminal \"%s\" cannot place the cursor\n", f.name, term);
        return answer;
    }
    if (tcgetattr(STDIN_FILENO, &f.saved_termios) != 0) {
        std::fprintf(stderr, "%s: cannot read the terminal's settings\n", f.name);
        return answer;
    }
    load_cells(f);
    load_sequences(f);
    key_decoder_init(f.keys);
    key_decoder_add_terminfo_keys(f.keys);
    // The escape delay in milliseconds, as terminal libraries take it from ESCDELAY; over a
    // network link, where the bytes of one key can arrive apart, never less than 80 ms.
    const char* ssh = std::getenv("SSH_CONNECTION");
    if (ssh != nullptr && ssh[0] != 0 && f.keys.escape_delay_ns < kRemoteEscapeDelayNs)
        f.keys.escape_delay_ns = kRemoteEscapeDelayNs;
    if (const char* delay = std::getenv("ESCDELAY"); delay != nullptr && delay[0] != 0) {
        char* end = nullptr;
        long ms = std::strtol(delay, &end, 10);
        if (*end == 0 && ms >= 0 && ms <= 10000)
            f.keys.escape_delay_ns = int64_t(ms) * 1000000;
    }
    if (!f.graphics) {
        f.boot_mode = f.monochrome ? kMonochromeMode : 3;
        config->boot_video_mode = f.boot_mode;
    }
    f.out.reserve(4 << 20);

    keep_stderr(f);
    install_wake();
    enter_terminal(f);
    if (!f.graphics && !screen_fits(f.writer))
        ask_to_grow(f);
    if (f.graphics) {
        if (!kind_given)
            f.kind = detect_picture_kind(f);
        tty_picture_init(g_picture, colour_depth(), f.kind);
        fit_to_terminal(f);
        if (f.kind != PictureKind::symbols) {
            f.leave_sequence.insert(0, tty_picture_clear_images(f.kind));
            set_leave_bytes(f);
        }
    }
    answer.shown = true;
    answer.status = 0;
    return answer;
}

// The blank screen of a freshly booted PC, for the setup program that draws on it.
void started() {
    if (g_face.graphics)
        return;
    pc::Regs r;
    r.ax = g_face.boot_mode;
    pc::int86(0x10, r);
}

// ---------------------------------------------------------------------------------------
// Keys.

// Copies the bytes read to out without an answer "ESC [ ? ... c" that came after the query
// gave up waiting (over a slow link); a lone ESC (the key) is never held back.
int without_late_answer(TerminalFace& f, const uint8_t* bytes, int count, uint8_t* out) {
    if (f.late_answer == 1 && now_ns() > f.late_answer_until_ns)
        f.late_answer = 0;
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        switch (f.late_answer) {
            case 1:
                if (b == 0x1B) {
                    f.late_answer = 2;
                    continue;
                }
                break;
            case 2:
                if (b == '[') {
                    f.late_answer = 3;
                    continue;
                }
                out[kept++] = 0x1B;
                f.late_answer = b == 0x1B ? 2 : 1;
                if (b == 0x1B)
                    continue;
                break;
            case 3:
                if (b == '?') {
                    f.late_answer = 4;
                    continue;
                }
                out[kept++] = 0x1B;
                out[kept++] = '[';
                f.late_answer = 1;
                break;
            case 4:
                if (b == 'c')
                    f.late_answer = 0;  // the whole answer is gone
                continue;
            default:
                break;
        }
        out[kept++] = b;
    }
    if (f.late_answer == 2 || f.late_answer == 3) {
        out[kept++] = 0x1B;
        if (f.late_answer == 3)
            out[kept++] = '[';
        f.late_answer = 1;
    }
    return kept;
}

// Whether keys typed before the answer to the query wait for the decoder.
bool typed_ahead_waits(const TerminalFace& f) {
    return f.typed_ahead_taken < f.typed_ahead_length;
}

// True when the terminal has bytes not read yet (they may end a sequence that is held).
bool terminal_has_bytes(const TerminalFace& f) {
    if (typed_ahead_waits(f))
        return true;
    if (f.lost)
        return false;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

// The setup program's screen does not fit: keys would drive windows nobody sees.
bool keys_dropped(const TerminalFace& f) {
    return !f.graphics && !screen_fits(f.writer);
}

bool deliver_keys(TerminalFace& f) {
    for (;;) {
        if (f.pending_key == 0) {
            // A held Escape or sequence start is decided by the delay only when nothing
            // more waits in the terminal: bytes typed during a pause came together.
            int64_t now = now_ns();
            int64_t due = key_decoder_deadline(f.keys);
            if (due >= 0 && now >= due && terminal_has_bytes(f))
                now = f.keys.last_byte_ns;
            if (!key_decoder_next(f.keys, now, &f.pending_key))
                return true;
        }
        if (keys_dropped(f)) {
            f.pending_key = 0;
            continue;
        }
        if (f.graphics && f.pending_key == kWordCtrlC) {
            f.pending_key = 0;
            pc::request_break(0);
            continue;
        }
        if ((f.pending_key == kWordTab || f.pending_key == kWordBackTab) &&
            core_step_source(f.pending_key == kWordTab ? 1 : -1)) {
            f.pending_key = 0;
            continue;
        }
        if (!pc::push_key(f.pending_key))
            return false;  // the BIOS buffer is full: the rest waits in the terminal
        f.pending_key = 0;
    }
}

// Takes bytes from the terminal only as far as the decoder has room and the BIOS buffer
// takes the keys; what is typed ahead beyond that waits in the terminal's own queue.  The
// keys typed before the answer to the query come first.
void read_terminal(TerminalFace& f) {
    while (deliver_keys(f)) {
        int room = KeyDecoder::kBufferBytes - f.keys.length;
        if (room <= 0)
            return;
        if (typed_ahead_waits(f)) {
            const int n = std::min(room, f.typed_ahead_length - f.typed_ahead_taken);
            key_decoder_feed(f.keys, f.typed_ahead + f.typed_ahead_taken, n, now_ns());
            f.typed_ahead_taken += n;
            continue;
        }
        if (f.lost)
            return;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            return;
        if ((p.revents & POLLIN) == 0) {
            if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
                terminal_lost(f);
            return;
        }
        uint8_t bytes[KeyDecoder::kBufferBytes];
        ssize_t n = ::read(STDIN_FILENO, bytes, size_t(room));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (n <= 0) {
            // Readable but nothing to read is the end of the terminal (a raw terminal with
            // bytes pending never reads 0); an error such as EIO too.
            terminal_lost(f);
            return;
        }
        uint8_t keys[KeyDecoder::kBufferBytes + 2];
        int count = without_late_answer(f, bytes, int(n), keys);
        key_decoder_feed(f.keys, keys, count, now_ns());
    }
}

void take_input() {
    TerminalFace& f = g_face;
    if (g_resized != 0) {
        g_resized = 0;
        fit_to_terminal(f);
    }
    read_terminal(f);
}

// ---------------------------------------------------------------------------------------
// Pictures.

// The text screen as cells, where it fits (for the setup program always: a screen that does
// not fit is its message); false to show it as an image instead.
bool draw_cells(TerminalFace& f) {
    int columns = 0, rows = 0;
    if (!read_text_screen(f.text, &columns, &rows))
        return false;
    int left = 0, top = 0;
    if (f.graphics) {
        // A screen one row or column larger than the terminal is an image too (the halves
        // of a one-cell difference would round to a place of 0).
        if (columns > f.writer.columns || rows > f.writer.rows)
            return false;
        left = (f.writer.columns - columns) / 2;
        top = (f.writer.rows - rows) / 2;
    }
    if (f.image_shown) {
        // From an image to cells: the image goes, the cells are written whole.
        f.out += tty_picture_clear_images(f.kind);
        screen_writer_invalidate(f.writer);
        f.image_shown = false;
    }
    screen_writer_place(f.writer, columns, rows, left, top);
    int cursor_row = -1, cursor_column = -1;
    if (!f.graphics) {
        const uint16_t cursor = pc::mem_read16(pc::kBdaCursorPos);
        cursor_row = cursor >> 8;
        cursor_column = cursor & 0xFF;
    }
    const bool monochrome = pc::mem_read8(pc::kBdaVideoMode) == kMonochromeMode;
    f.writer.out.clear();
    screen_writer_update(f.writer, f.text, monochrome, cursor_row, cursor_column);
    f.out += f.writer.out;
    return true;
}

void draw_image(TerminalFace& f) {
    if (!f.image_shown) {
        g_picture.shown_valid = false;  // the screen showed cells: it is cleared first
        f.image_shown = true;
    }
    int width = 0, height = 0;
    pc::vga_render(f.pixels, &width, &height, true);
    // The border around the picture is left out: the image is the screen itself.
    int border = width > kGraphicsWidth ? (width - kGraphicsWidth) / 2 : 0;
    const uint32_t* screen = f.pixels + border * width + border;
    if (f.kind == PictureKind::symbols)
        tty_picture_image(g_picture, screen, width - 2 * border, height - 2 * border, width, f.out);
    else
        tty_picture_pixels(g_picture, screen, width - 2 * border, height - 2 * border, width,
                           f.out);
}

bool present(int64_t now) {
    TerminalFace& f = g_face;
    if (f.lost)
        return true;
    if (now < f.next_picture_ns)
        return false;
    pollfd p{STDOUT_FILENO, POLLOUT, 0};
    if (::poll(&p, 1, 0) <= 0 || (p.revents & POLLOUT) == 0) {
        if ((p.revents & (POLLHUP | POLLERR)) != 0)
            terminal_lost(f);
        f.want_room = !f.lost;
        return f.lost;
    }
    f.want_room = false;
    f.out.clear();
    if (!draw_cells(f))
        draw_image(f);
    const bool cells = !f.image_shown;
    if (f.out.empty())
        return true;
    const int64_t start = now_ns();
    if (!write_all(STDOUT_FILENO, f.out.data(), f.out.size()))
        terminal_lost(f);
    const int64_t end = now_ns();
    // A picture that took long to go out holds the next one back as long again.
    const int64_t interval = cells ? kCellsIntervalNs : kImageIntervalNs;
    const int64_t hold = end - start;
    f.next_picture_ns = end + (hold > interval ? hold : interval);
    return true;
}

int64_t frame_period_ns() {
    return text_mode_shown() ? kCellsIntervalNs : kImageIntervalNs;
}

int64_t next_picture_ns(int64_t) {
    return g_face.next_picture_ns;
}

// Milliseconds for poll from a wait in nanoseconds (rounded up); -1 waits without end.
int poll_timeout_ms(int64_t wait_ns) {
    if (wait_ns == pc::kNoDeadline)
        return -1;
    int64_t ms = (wait_ns + kMs - 1) / kMs;
    return ms > INT_MAX ? -1 : int(ms);
}

// Sleeps until until_ns, or until the terminal has bytes (while the decoder and the BIOS
// buffer take them), a waiting Escape is due, a resize or a wake comes; an event wait also
// ends when the terminal has room for a picture that waits (a frame's shows at its end).
bool wait(int64_t until_ns, FaceWait kind) {
    TerminalFace& f = g_face;
    if (g_resized != 0)
        return false;
    // A key the full BIOS buffer did not take, and the bytes behind it, go in before the
    // sleep: the program has read keys since the face last took its input (the core looks
    // at the face only every few milliseconds while the program runs), and while such a key
    // waits the terminal is not watched, so the sleep would outlast every key typed after.
    if (f.pending_key != 0 || f.keys.length > 0 || typed_ahead_waits(f)) {
        read_terminal(f);
        if (pc::key_buffered())
            return false;
    }
    const int64_t now = now_ns();
    int64_t wait = until_ns == pc::kNoDeadline ? pc::kNoDeadline : until_ns - now;
    const int64_t escape_due = key_decoder_deadline(f.keys);
    if (escape_due >= 0 && escape_due - now < wait)
        wait = escape_due - now;
    if (wait <= 0)
        return false;
    // While the BIOS buffer or the decoder is full, bytes typed ahead wait in the terminal
    // and do not end the sleep; a hang-up still does.
    const bool take_keys = f.pending_key == 0 && f.keys.length < KeyDecoder::kBufferBytes;
    pollfd p[3] = {
        {f.lost ? -1 : STDIN_FILENO, short(take_keys ? POLLIN : 0), 0},
        {g_wake_pipe[0], POLLIN, 0},
        {f.lost || !f.want_room || kind == FaceWait::frame ? -1 : STDOUT_FILENO, POLLOUT, 0}};
    if (::poll(p, 3, poll_timeout_ms(wait)) > 0 && (p[1].revents & POLLIN) != 0)
        drain_wake();
    if ((p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (p[0].revents & POLLIN) == 0)
        terminal_lost(f);
    return false;
}

bool close() {
    TerminalFace& f = g_face;
    leave_terminal(f);
    if (f.graphics)
        tty_picture_free(g_picture);
    release_stderr(f);
    core_write_kept_output(write_all);
    remove_wake();
    return true;
}

// A second signal: the program did not end in time.  The terminal is given back here.
void abandon() {
    if (!g_face.active)
        return;
    ssize_t written = 0;
    while (size_t(written) < g_leave_length) {
        ssize_t n = ::write(STDOUT_FILENO, g_leave_bytes + written, g_leave_length - written);
        if (n <= 0)
            break;
        written += n;
    }
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_face.saved_termios);
}

bool usable(const HostRun&) {
    return terminal_usable();
}

// The title as xterm and its kin take it (OSC 2), the terminal's own pushed first and popped
// when the terminal is given back.  It names files and sources, whose names anyone may
// choose: their control characters would end the title and command the terminal.
void set_title(const char* title) {
    TerminalFace& f = g_face;
    if (!f.active || f.lost)
        return;
    std::string bytes;
    if (!f.titled) {
        f.titled = true;
        bytes = "\033[22;0t";
        f.leave_sequence += "\033[23;0t";
        set_leave_bytes(f);
    }
    bytes += "\033]2;" + printable_text(title) + "\007";
    if (!write_all(STDOUT_FILENO, bytes.data(), bytes.size()))
        terminal_lost(f);
}

}  // namespace

extern const FaceDriver kTerminalFace;
// clang-format off
const FaceDriver kTerminalFace{.name = "terminal", .usable = usable, .now_ns = now_ns, .open = open,
                               .started = started, .take_input = take_input, .present = present,
                               .frame_period_ns = frame_period_ns,
                               .next_picture_ns = next_picture_ns, .wait = wait, .wake = wake,
                               .set_title = set_title, .close = close, .abandon = abandon,
                               .owns_terminal = true};
// clang-format on
