// The terminal host of the analyzer.  The terminal is taken over on its alternate screen
// (raw input, keypad in application mode, cursor hidden, no automatic margins) and given
// back exactly as it was found on every way out: the program's end, a break, a signal, a
// lost terminal.
//
// Pictures go out at most kPictureIntervalNs apart, and only when the terminal has taken
// the last one and has room: its bytes go in pieces as the terminal takes them, and a
// picture that took long pushes the next one back by as long, so that a slow link (SSH)
// gets fewer pictures instead of a growing queue.  Which kind of picture (symbols, sixel,
// kitty) is the option's or the terminal's answer to the device attributes query.
//
// Ctrl-C asks the program to end (break request, status 0), as in the window; SIGINT,
// SIGTERM, SIGHUP and SIGQUIT end it through its exit sequence with status 128 + the
// signal number, as does a terminal that goes away (as SIGHUP).  Whatever the libraries
// print on standard error while the terminal shows the picture is kept and printed after.
#include "host/tty/tty_host.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "host/common/host_options.h"
#include "host/host.h"
#include "host/machine_options.h"
#include "host/sdl/sdl_audio.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/terminfo.h"
#include "host/terminal/terminfo_keys.h"
#include "host/tty/tty_picture.h"
#include "pc/pc.h"
#include "pc/sound_card.h"
#include "pc/vga.h"

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kPictureIntervalNs = 33 * kMs;  // at most 30 pictures a second
constexpr int64_t kAudioCheckNs = 20 * kMs;
constexpr int64_t kPaceWaitNs = 1 * kMs;
constexpr uint64_t kNewSamples = 256;
constexpr int64_t kRemoteEscapeDelayNs = 80 * kMs;
constexpr int kNoTerminalStatus = 2;
constexpr uint16_t kWordCtrlC = 0x2E03;
constexpr size_t kWritePiece = 4096;
constexpr int64_t kStalledAfterSignalNs = 2000 * kMs;
constexpr int kGraphicsWidth = 640;

struct TtyHost {
    const char* name = "";
    KeyDecoder keys;
    termios saved_termios{};
    std::string enter_sequence, leave_sequence;
    bool active = false;
    bool audio = false;
    bool lost = false;  // the terminal went away: nothing more is written to it
    bool break_requested = false;
    // The terminal's answer to the device attributes query, when it did not come in time:
    // taken out of the keys when it comes late (0: not awaited, 1: awaited, 2: ESC seen,
    // 3: ESC [ seen, 4: inside the answer).
    int late_answer = 0;
    int64_t late_answer_until_ns = 0;
    uint16_t pending_key = 0;  // a decoded key the full BIOS buffer did not take yet
    bool key_pushed = false;
    int64_t next_picture_ns = 0;
    int64_t next_audio_ns = 0;
    uint64_t samples_at_last_frame = 0;
    uint64_t shown_change = ~uint64_t(0);
    int saved_stderr = -1;  // the real standard error while the libraries' one is kept
    int kept_stderr = -1;
    std::string out;
    std::string program_output[3];  // what the program wrote to stdout (1) and stderr (2)
    uint32_t pixels[pc::kVgaMaxWidth * pc::kVgaMaxHeight];
    uint16_t text[132 * 60];
};

TtyHost g_host;
TtyPicture g_picture;

volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_resized = 0;
// The bytes that give the terminal back, for the signal handler's last resort.
char g_leave_bytes[512];
size_t g_leave_length = 0;

int64_t mono_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// False when the terminal is gone (hang-up, closed), or when it took nothing for a while
// after a signal asked the program to end (a stalled link must not keep it).  The bytes go
// in pieces, each once the terminal has room, so that a slow link never blocks for long.
bool write_all(int fd, const char* bytes, size_t count) {
    int64_t progress_ns = mono_ns();
    while (count > 0) {
        pollfd p{fd, POLLOUT, 0};
        int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return false;
        if (ready <= 0 || (p.revents & POLLOUT) == 0) {
            if (g_signal != 0 && mono_ns() - progress_ns > kStalledAfterSignalNs)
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
        progress_ns = mono_ns();
    }
    return true;
}

void on_signal(int sig) {
    if (g_signal != 0) {
        // A second signal: the program did not end in time.  Give the terminal back here.
        write_all(STDOUT_FILENO, g_leave_bytes, g_leave_length);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_host.saved_termios);
        _exit(128 + sig);
    }
    g_signal = sig;
}

void on_resize(int) {
    g_resized = 1;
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

void load_caps(TtyHost& h) {
    key_decoder_init(h.keys);
    key_decoder_add_terminfo_keys(h.keys);
    // Over a network link the bytes of one key can arrive apart.
    const char* ssh = std::getenv("SSH_CONNECTION");
    if (ssh != nullptr && ssh[0] != 0)
        h.keys.escape_delay_ns = kRemoteEscapeDelayNs;

    // Entering: save the cursor, alternate screen, keypad in application mode, no automatic
    // margins (a cell in the last column of the last row must not scroll), cursor hidden.
    // Leaving undoes each.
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
    h.enter_sequence =
        save + alternate_on + keypad_on + "\033[?7l" + "\033[?25l" + "\033[0m" + "\033[2J";
    h.leave_sequence = std::string("\033[0m") + "\033[2J" + "\033[?7h" + keypad_off + "\033[?25h" +
                       terminfo_string("cnorm") + alternate_off + restore;
    g_leave_length = h.leave_sequence.size() < sizeof g_leave_bytes ? h.leave_sequence.size() : 0;
    std::memcpy(g_leave_bytes, h.leave_sequence.data(), g_leave_length);
}

void install_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(sig, &sa, nullptr);
    struct sigaction wr {};
    wr.sa_handler = on_resize;
    sigemptyset(&wr.sa_mask);
    sigaction(SIGWINCH, &wr, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGTSTP, SIG_IGN);  // suspending would leave the terminal raw under the shell
}

void fit_picture() {
    int columns = 0, rows = 0, cell_width = 1, cell_height = 2;
    terminal_size(&columns, &rows, &cell_width, &cell_height);
    tty_picture_resize(g_picture, columns, rows, cell_width, cell_height);
    g_host.shown_change = ~uint64_t(0);
}

void enter_terminal(TtyHost& h) {
    termios raw = h.saved_termios;
    raw.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    raw.c_oflag &= ~tcflag_t(OPOST);
    // Ctrl-C is a key here (a break request); the signals come only from outside.
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO | IEXTEN | ISIG);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    write_all(STDOUT_FILENO, h.enter_sequence.data(), h.enter_sequence.size());
    h.active = true;
    fit_picture();
}

void leave_terminal(TtyHost& h) {
    if (!h.active)
        return;
    if (!h.lost)
        write_all(STDOUT_FILENO, h.leave_sequence.data(), h.leave_sequence.size());
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &h.saved_termios);
    h.active = false;
}

void terminal_lost(TtyHost& h) {
    h.lost = true;
    if (!h.break_requested) {
        h.break_requested = true;
        pc::request_break(128 + (g_signal != 0 ? int(g_signal) : SIGHUP));
    }
}

bool text_mode(uint8_t mode) {
    return mode <= 3 || mode == 7;
}

// The screen as the program left it, as the terminal's cells, if anything changed.
void draw_picture(TtyHost& h) {
    uint64_t change = pc::vga_change_count();
    if (change == h.shown_change && g_picture.shown_valid)
        return;
    h.shown_change = change;
    h.out.clear();
    uint8_t mode = pc::mem_read8(pc::kBdaVideoMode);
    int columns = pc::mem_read16(pc::kBdaColumns);
    int rows = pc::mem_read8(pc::kBdaRowsMinusOne) + 1;
    if (text_mode(mode) && columns > 0 && columns <= 132 && rows <= 60 &&
        columns <= g_picture.columns && rows <= g_picture.rows) {
        uint32_t base = mode == 7 ? 0xB0000 : 0xB8000;
        for (int i = 0; i < columns * rows; ++i)
            h.text[i] = pc::mem_read16(base + uint32_t(i) * 2);
        tty_picture_text(g_picture, h.text, columns, rows, h.out);
    } else {
        int width = 0, height = 0;
        pc::vga_render(h.pixels, &width, &height, true);
        // The border around the picture is left out: the image is the screen itself.
        int border = width > kGraphicsWidth ? (width - kGraphicsWidth) / 2 : 0;
        const uint32_t* screen = h.pixels + border * width + border;
        if (g_picture.kind == PictureKind::symbols)
            tty_picture_image(g_picture, screen, width - 2 * border, height - 2 * border, width,
                              h.out);
        else
            tty_picture_pixels(g_picture, screen, width - 2 * border, height - 2 * border, width,
                               h.out);
    }
    if (h.out.empty())
        return;
    int64_t start = mono_ns();
    if (!write_all(STDOUT_FILENO, h.out.data(), h.out.size()))
        terminal_lost(h);
    int64_t end = mono_ns();
    // A picture that took long to go out holds the next one back as long again.
    int64_t hold = end - start;
    h.next_picture_ns = end + (hold > kPictureIntervalNs ? hold : kPictureIntervalNs);
}

// A picture when one is due and the terminal can take bytes now.
void maybe_draw(TtyHost& h) {
    if (h.lost || mono_ns() < h.next_picture_ns)
        return;
    pollfd p{STDOUT_FILENO, POLLOUT, 0};
    if (::poll(&p, 1, 0) <= 0 || (p.revents & POLLOUT) == 0) {
        if ((p.revents & (POLLHUP | POLLERR)) != 0)
            terminal_lost(h);
        return;
    }
    draw_picture(h);
}

// Copies the bytes read to out without an answer "ESC [ ? ... c" that came after the query
// gave up waiting (over a slow link); a lone ESC (the key) is never held back.
int without_late_answer(TtyHost& h, const uint8_t* bytes, int count, uint8_t* out) {
    if (h.late_answer == 1 && mono_ns() > h.late_answer_until_ns)
        h.late_answer = 0;
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        switch (h.late_answer) {
            case 1:
                if (b == 0x1B) {
                    h.late_answer = 2;
                    continue;
                }
                break;
            case 2:
                if (b == '[') {
                    h.late_answer = 3;
                    continue;
                }
                out[kept++] = 0x1B;
                h.late_answer = b == 0x1B ? 2 : 1;
                if (b == 0x1B)
                    continue;
                break;
            case 3:
                if (b == '?') {
                    h.late_answer = 4;
                    continue;
                }
                out[kept++] = 0x1B;
                out[kept++] = '[';
                h.late_answer = 1;
                break;
            case 4:
                if (b == 'c')
                    h.late_answer = 0;  // the whole answer is gone
                continue;
            default:
                break;
        }
        out[kept++] = b;
    }
    if (h.late_answer == 2 || h.late_answer == 3) {
        out[kept++] = 0x1B;
        if (h.late_answer == 3)
            out[kept++] = '[';
        h.late_answer = 1;
    }
    return kept;
}

bool deliver_keys(TtyHost& h) {
    for (;;) {
        if (h.pending_key == 0 && !key_decoder_next(h.keys, mono_ns(), &h.pending_key))
            return true;
        if (h.pending_key == kWordCtrlC) {
            h.pending_key = 0;
            pc::request_break(0);
            continue;
        }
        if (!pc::push_key(h.pending_key))
            return false;  // the BIOS buffer is full: the rest waits in the terminal
        h.pending_key = 0;
        h.key_pushed = true;
    }
}

// Takes bytes from the terminal only as far as the decoder has room and the BIOS buffer
// takes the keys; what is typed ahead beyond that waits in the terminal's own queue.
void read_terminal(TtyHost& h) {
    if (h.lost)
        return;
    while (deliver_keys(h)) {
        int room = KeyDecoder::kBufferBytes - h.keys.length;
        if (room <= 0)
            return;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            return;
        if ((p.revents & POLLIN) == 0) {
            if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
                terminal_lost(h);
            return;
        }
        uint8_t bytes[KeyDecoder::kBufferBytes];
        ssize_t n = ::read(STDIN_FILENO, bytes, size_t(room));
        if (n < 0 && errno != EINTR && errno != EAGAIN) {
            terminal_lost(h);
            return;
        }
        if (n <= 0)
            return;
        uint8_t keys[KeyDecoder::kBufferBytes + 2];
        int count = without_late_answer(h, bytes, int(n), keys);
        key_decoder_feed(h.keys, keys, count, mono_ns());
    }
}

void service(TtyHost& h) {
    if (g_signal != 0 && !h.break_requested) {
        h.break_requested = true;
        pc::request_break(128 + g_signal);
    }
    if (g_resized != 0) {
        g_resized = 0;
        fit_picture();
        h.next_picture_ns = 0;
    }
    read_terminal(h);
    int64_t now = mono_ns();
    if (h.audio && now >= h.next_audio_ns) {
        h.next_audio_ns = now + kAudioCheckNs;
        SDL_Event e;
        while (SDL_PollEvent(&e) != 0) {
            if (e.type == SDL_AUDIODEVICEREMOVED && e.adevice.iscapture != 0)
                audio_device_removed(e.adevice.which);
            if (e.type == SDL_AUDIODEVICEADDED && e.adevice.iscapture != 0)
                audio_device_added();
        }
        audio_follow_card(now);
    }
    maybe_draw(h);
}

void hook_poll(void* ctx) {
    service(*static_cast<TtyHost*>(ctx));
}

// Sleeps until the terminal has bytes, a waiting Escape is due or wait_ns has passed.
void wait_for_terminal(TtyHost& h, int64_t wait_ns) {
    int64_t now = mono_ns();
    int64_t escape_due = key_decoder_deadline(h.keys);
    if (escape_due >= 0 && escape_due - now < wait_ns)
        wait_ns = escape_due - now;
    if (!h.lost && h.next_picture_ns - now < wait_ns)
        wait_ns = h.next_picture_ns - now;
    if (wait_ns <= 0)
        return;
    if (h.lost) {
        timespec ts{time_t(wait_ns / 1000000000), long(wait_ns % 1000000000)};
        nanosleep(&ts, nullptr);
        return;
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    ::poll(&p, 1, int((wait_ns + kMs - 1) / kMs));
}

// One frame of the analyzer ends here: a frame that finds no new samples, no key and no
// picture due waits a little for the terminal.
void hook_keyboard_test(void* ctx) {
    TtyHost& h = *static_cast<TtyHost*>(ctx);
    h.key_pushed = false;
    service(h);
    uint64_t samples = pc::sb_samples_recorded();
    bool nothing_new = !h.key_pushed && samples - h.samples_at_last_frame < kNewSamples &&
                       mono_ns() < h.next_picture_ns;
    if (!nothing_new) {
        h.samples_at_last_frame = samples;
        return;
    }
    wait_for_terminal(h, kPaceWaitNs);
}

// The program waits until deadline_ns (machine clock).
void hook_idle(void* ctx, int64_t deadline_ns) {
    TtyHost& h = *static_cast<TtyHost*>(ctx);
    wait_for_terminal(h, deadline_ns - pc::now_ns());
}

void hook_output(void* ctx, uint16_t handle, const char* bytes, uint32_t count) {
    TtyHost& h = *static_cast<TtyHost*>(ctx);
    h.program_output[handle == pc::kStderr ? 2 : 1].append(bytes, count);
}

// Standard error goes into a file of its own while the terminal shows the picture.
void keep_stderr(TtyHost& h) {
    int kept = memfd_create("stderr", MFD_CLOEXEC);
    if (kept < 0)
        return;
    h.saved_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (h.saved_stderr < 0 || dup2(kept, STDERR_FILENO) < 0) {
        close(kept);
        return;
    }
    h.kept_stderr = kept;
}

void release_stderr(TtyHost& h) {
    if (h.kept_stderr < 0)
        return;
    std::fflush(stderr);
    dup2(h.saved_stderr, STDERR_FILENO);
    close(h.saved_stderr);
    char buffer[4096];
    ssize_t n;
    off_t at = 0;
    while ((n = pread(h.kept_stderr, buffer, sizeof buffer, at)) > 0) {
        write_all(STDERR_FILENO, buffer, size_t(n));
        at += n;
    }
    close(h.kept_stderr);
    h.kept_stderr = -1;
}

// --picture=KIND: 1 for one given (kind set), 0 for none, -1 for an unknown kind.
int picture_option(const char* program_name, int argc, char** argv, PictureKind* kind) {
    int found = 0;
    for (int i = 1; i < argc; ++i) {
        if (host_option_takes_file(argv[i])) {
            ++i;  // a sound file's name
            continue;
        }
        if (std::strncmp(argv[i], "--picture=", 10) != 0)
            continue;
        const char* name = argv[i] + 10;
        if (std::strcmp(name, "symbols") == 0) {
            *kind = PictureKind::symbols;
        } else if (std::strcmp(name, "sixel") == 0) {
            *kind = PictureKind::sixel;
        } else if (std::strcmp(name, "kitty") == 0) {
            *kind = PictureKind::kitty;
        } else {
            std::fprintf(stderr, "%s: unknown picture kind \"%s\" (symbols, sixel or kitty)\n",
                         program_name, name);
            return -1;
        }
        found = 1;
    }
    return found;
}

// What the terminal can show when no option says: kitty's protocol in kitty, sixel where
// the terminal's primary device attributes name it (4), else symbols.  Asked once the
// terminal is raw; the answer is awaited for a moment only.
PictureKind detect_picture_kind(TtyHost& h) {
    const char* term = std::getenv("TERM");
    const char* kitty = std::getenv("KITTY_WINDOW_ID");
    if ((term != nullptr && std::strcmp(term, "xterm-kitty") == 0) ||
        (kitty != nullptr && kitty[0] != 0))
        return PictureKind::kitty;
    if (!write_all(STDOUT_FILENO, "\033[c", 3))
        return PictureKind::symbols;
    char answer[64];
    size_t length = 0;
    const char* ssh = std::getenv("SSH_CONNECTION");
    int64_t end = mono_ns() + (ssh != nullptr && ssh[0] != 0 ? 800 : 300) * kMs;
    while (length < sizeof answer - 1) {
        int64_t left = end - mono_ns();
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, int(left / kMs) + 1) <= 0 || (p.revents & POLLIN) == 0)
            break;
        ssize_t n = ::read(STDIN_FILENO, answer + length, 1);
        if (n <= 0)
            break;
        length += size_t(n);
        if (answer[length - 1] == 'c')
            break;
    }
    answer[length] = 0;
    const char* attributes = std::strstr(answer, "\033[?");
    if (length == 0 || answer[length - 1] != 'c') {
        // No answer yet: it may still come, and must not be taken for keys then.
        h.late_answer = attributes != nullptr                                                    ? 4
                        : length >= 2 && answer[length - 2] == 0x1B && answer[length - 1] == '[' ? 3
                        : length >= 1 && answer[length - 1] == 0x1B                              ? 2
                                                                    : 1;
        h.late_answer_until_ns = mono_ns() + 5000 * kMs;
        return PictureKind::symbols;
    }
    if (attributes == nullptr)
        return PictureKind::symbols;
    // ESC [ ? 6 2 ; 4 ; 2 2 c: the parameters after the first.
    for (const char* c = attributes + 3; *c != 0 && *c != 'c'; ++c) {
        if (*c == ';' && c[1] == '4' && (c[2] == ';' || c[2] == 'c'))
            return PictureKind::sixel;
    }
    return PictureKind::symbols;
}

}  // namespace

HostChoice host_choice(int argc, char** argv) {
    HostChoice choice = HostChoice::automatic;
    for (int i = 1; i < argc; ++i) {
        if (host_option_takes_file(argv[i]))
            ++i;  // a sound file's name
        else if (std::strcmp(argv[i], "--terminal") == 0)
            choice = HostChoice::terminal;
        else if (std::strcmp(argv[i], "--window") == 0)
            choice = HostChoice::window;
    }
    return choice;
}

bool terminal_usable() {
    return isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0;
}

int tty_host_run(const char* program_name, void (*entry)(), int argc, char** argv) {
    pc::MachineConfig config;
    if (!machine_config_from_environment(program_name, &config))
        return kBadMachineOptionStatus;
    PictureKind kind = PictureKind::symbols;
    const int kind_given = picture_option(program_name, argc, argv, &kind);
    if (kind_given < 0)
        return kNoTerminalStatus;
    TtyHost& h = g_host;
    h.name = program_name;
    if (!terminal_usable()) {
        std::fprintf(stderr,
                     "%s: no terminal to draw in: start it from a terminal window "
                     "(standard input and output must be the terminal)\n",
                     program_name);
        return kNoTerminalStatus;
    }
    if (!terminfo_load_from_environment(program_name, STDOUT_FILENO))
        return kNoTerminalStatus;
    if (tcgetattr(STDIN_FILENO, &h.saved_termios) != 0) {
        std::fprintf(stderr, "%s: cannot read the terminal's settings\n", program_name);
        return kNoTerminalStatus;
    }
    load_caps(h);
    h.out.reserve(4 << 20);
    for (std::string& s : h.program_output)
        s.reserve(4096);

    keep_stderr(h);
    // Recording as in the window host (its sound-server stream, SDL capture only where no
    // server answers); SDL's events carry the capture devices' comings and goings.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_InitSubSystem(SDL_INIT_EVENTS);
    audio_start(program_name, AudioHooks{});
    h.audio = true;

    pc::HostHooks hooks;
    hooks.ctx = &h;
    hooks.poll = hook_poll;
    hooks.keyboard_test = hook_keyboard_test;
    hooks.idle = hook_idle;
    hooks.std_output = hook_output;
    pc::machine_reset(config, hooks);

    install_signals();
    enter_terminal(h);
    if (kind_given == 0)
        kind = detect_picture_kind(h);
    tty_picture_init(g_picture, colour_depth(), kind);
    if (kind != PictureKind::symbols) {
        h.leave_sequence.insert(0, tty_picture_clear_images(kind));
        g_leave_length =
            h.leave_sequence.size() < sizeof g_leave_bytes ? h.leave_sequence.size() : 0;
        std::memcpy(g_leave_bytes, h.leave_sequence.data(), g_leave_length);
    }
    int status = pc::run_program(entry);
    leave_terminal(h);

    if (h.audio)
        audio_close_all();
    SDL_Quit();
    tty_picture_free(g_picture);
    release_stderr(h);
    for (int fd : {1, 2})
        write_all(fd, h.program_output[fd].data(), h.program_output[fd].size());
    return status;
}
