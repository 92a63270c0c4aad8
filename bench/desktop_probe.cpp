// The X side of the desktop benchmark (scripts/bench-desktop.sh): watches a window through
// the Damage extension, so that what is counted is what reached the X server.
//
//   desktop_probe first-picture NAME SECONDS
//       Prints "ready" once it watches the screen's top-level windows, then, when a window
//       called NAME has been mapped and drawn into, "map US first US shown US window ID"
//       (real-time clock in microseconds: when it was mapped, when its first drawing
//       arrived, and its first drawing with anything but black in its middle, or -1).
//   desktop_probe find NAME SECONDS
//       The id of the first window called NAME (the tree walked until it shows up).
//   desktop_probe count WINDOW SECONDS
//       "pictures N per_second F damage_events N": drawing that arrives within 3 ms of the
//       previous drawing belongs to the same picture.
//   desktop_probe onset WINDOW COUNT
//       Plays silence and then a 1 kHz tone into the default sink of the sound server,
//       COUNT times, and prints for each the time from the tone's first sample reaching the
//       sink to the first picture of the window in which the analyzer's bar of that tone
//       has risen (and how long the tone took from the probe to the sink), then "median MS".
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The analyzer's picture in its window: 640 x 480 with a 16-pixel border, at an integer
// scale, centred.
constexpr int kFrameWidth = 672;
constexpr int kFrameHeight = 512;
constexpr int kBorder = 16;
constexpr int kRate = 45454;  // the analyzer's sampling rate in the benchmark
constexpr double kToneHz = 1000.0;
constexpr int kRisenPixels = 40;  // bar height (screen pixels) that counts as risen
constexpr int64_t kPictureGapNs = 3000000;

int64_t mono_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t real_us() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

struct XSide {
    Display* display = nullptr;
    int damage_event = 0;
    int damage_error = 0;
};

// Windows come and go while they are looked at: an error about one that has gone is no
// reason to stop.
int ignore_error(Display*, XErrorEvent*) {
    return 0;
}

bool open_x(XSide& x) {
    XSetErrorHandler(ignore_error);
    x.display = XOpenDisplay(nullptr);
    if (x.display == nullptr) {
        std::fprintf(stderr, "desktop_probe: cannot open the display\n");
        return false;
    }
    if (!XDamageQueryExtension(x.display, &x.damage_event, &x.damage_error)) {
        std::fprintf(stderr, "desktop_probe: the X server has no Damage extension\n");
        return false;
    }
    return true;
}

// The program's window: its title is the name, or starts with it and a blank (the title
// goes on with the source of the recorded input).
bool has_name(Display* d, Window w, const char* name) {
    char* n = nullptr;
    const size_t length = std::strlen(name);
    bool same = XFetchName(d, w, &n) != 0 && n != nullptr && std::strncmp(n, name, length) == 0 &&
                (n[length] == 0 || n[length] == ' ');
    if (n != nullptr)
        XFree(n);
    return same;
}

Window find_window(Display* d, Window w, const char* name) {
    if (has_name(d, w, name))
        return w;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n) != 0) {
        for (unsigned i = 0; i < n && found == 0; ++i)
            found = find_window(d, children[i], name);
        if (children != nullptr)
            XFree(children);
    }
    return found;
}

// Waits up to timeout_ns for an X event; false when none came.
bool next_event(Display* d, XEvent& e, int64_t timeout_ns) {
    int64_t end = mono_ns() + timeout_ns;
    while (XPending(d) == 0) {
        int64_t left = end - mono_ns();
        if (left <= 0)
            return false;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, int(std::min<int64_t>(left / 1000000 + 1, 1000)));
    }
    XNextEvent(d, &e);
    return true;
}

// Whether the middle of window w shows anything but black: the analyzer's screen rather
// than the blank screen of a machine just reset.
bool shows_something(Display* d, Window w) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, w, &a) == 0 || a.width < 16 || a.height < 16)
        return false;
    XImage* image = XGetImage(d, w, a.width / 2 - 8, a.height / 2 - 8, 16, 16, AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    bool lit = false;
    for (int y = 0; y < 16 && !lit; ++y) {
        for (int x = 0; x < 16 && !lit; ++x)
            lit = (XGetPixel(image, x, y) &
                   (image->red_mask | image->green_mask | image->blue_mask)) != 0;
    }
    XDestroyImage(image);
    return lit;
}

int first_picture(const char* name, double seconds) {
    XSide x;
    if (!open_x(x))
        return 1;
    Display* d = x.display;
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
    std::printf("ready\n");
    std::fflush(stdout);
    // Every new top-level window is watched from its creation on, before its name is set
    // (which may come after it is mapped).
    struct Mapped {
        Window window;
        int64_t map_us;
    };
    std::vector<Mapped> mapped;
    Window target = 0;
    int64_t map_us = -1, first_us = -1, shown_us = -1;
    int64_t end = mono_ns() + int64_t(seconds * 1e9);
    XEvent e;
    while (mono_ns() < end && shown_us < 0) {
        if (!next_event(d, e, end - mono_ns()))
            break;
        if (e.type == CreateNotify && e.xcreatewindow.parent == DefaultRootWindow(d)) {
            XDamageCreate(d, e.xcreatewindow.window, XDamageReportRawRectangles);
        } else if (e.type == MapNotify) {
            mapped.push_back({e.xmap.window, real_us()});
        } else if (e.type == x.damage_event + XDamageNotify) {
            int64_t now = real_us();
            Window w = reinterpret_cast<XDamageNotifyEvent&>(e).drawable;
            for (const Mapped& m : mapped) {
                if (target == 0 && m.window == w && has_name(d, w, name)) {
                    target = w;
                    map_us = m.map_us;
                    first_us = now;
                }
            }
            if (target != 0 && w == target && shows_something(d, w))
                shown_us = now;
        }
    }
    if (target == 0) {
        std::fprintf(stderr, "desktop_probe: no picture of a window called %s\n", name);
        return 1;
    }
    std::printf("map %lld first %lld shown %lld window %lu\n", static_cast<long long>(map_us),
                static_cast<long long>(first_us), static_cast<long long>(shown_us), target);
    return 0;
}

int find(const char* name, double seconds) {
    XSide x;
    if (!open_x(x))
        return 1;
    int64_t end = mono_ns() + int64_t(seconds * 1e9);
    do {
        Window w = find_window(x.display, DefaultRootWindow(x.display), name);
        if (w != 0) {
            std::printf("%lu\n", w);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (mono_ns() < end);
    return 1;
}

int count(Window w, double seconds) {
    XSide x;
    if (!open_x(x))
        return 1;
    Display* d = x.display;
    XDamageCreate(d, w, XDamageReportRawRectangles);
    XSync(d, False);
    long pictures = 0, events = 0;
    int64_t start = mono_ns(), end = start + int64_t(seconds * 1e9), last = -kPictureGapNs - 1;
    XEvent e;
    while (mono_ns() < end) {
        if (!next_event(d, e, end - mono_ns()))
            break;
        if (e.type != x.damage_event + XDamageNotify)
            continue;
        int64_t now = mono_ns();
        ++events;
        if (now - last > kPictureGapNs)
            ++pictures;
        last = now;
    }
    double elapsed = double(mono_ns() - start) / 1e9;
    std::printf("pictures %ld per_second %.1f damage_events %ld\n", pictures,
                double(pictures) / elapsed, events);
    return 0;
}

// The analyzer's picture in window w: its scale and where its frame starts.
struct Frame {
    int scale = 0, x0 = 0, y0 = 0;
};

Frame frame_of(Display* d, Window w) {
    XWindowAttributes a{};
    Frame f;
    if (XGetWindowAttributes(d, w, &a) == 0)
        return f;
    f.scale = std::min(a.width / kFrameWidth, a.height / kFrameHeight);
    f.x0 = (a.width - kFrameWidth * f.scale) / 2;
    f.y0 = (a.height - kFrameHeight * f.scale) / 2;
    return f;
}

// The height in screen pixels of the tallest bar among the spectrum's columns first..last
// (bars are the yellow of colour 1, with much red; grid and background are green only);
// -1 when the window shows no analyzer screen.
int bar_height(Display* d, Window w, const Frame& f, int first, int last) {
    if (f.scale < 1)
        return -1;
    const int top = 256, bottom = 480;
    int x = f.x0 + (kBorder + first) * f.scale, y = f.y0 + (kBorder + top) * f.scale;
    int width = (last - first + 1) * f.scale, height = (bottom - top) * f.scale;
    XImage* image = XGetImage(d, w, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return -1;
    unsigned long red = image->red_mask;
    int shift = 0;
    while (red != 0 && (red & 1) == 0) {
        red >>= 1;
        ++shift;
    }
    int best = 0;
    for (int c = 0; c <= last - first; ++c) {
        int h = 0;
        for (int row = bottom - 1; row >= top; --row) {
            unsigned long p =
                XGetPixel(image, c * f.scale + f.scale / 2, (row - top) * f.scale + f.scale / 2);
            unsigned long r = (p & image->red_mask) >> shift;
            if (red != 0 && r * 255 / red > 128)
                h = bottom - row;
        }
        best = std::max(best, h);
    }
    XDestroyImage(image);
    return best;
}

// The player: silence, or the tone while tone_on is set; tone_onset_ns is when the first
// sample of the tone reaches the sink (the time it was written plus the stream's latency
// then).
struct Player {
    std::atomic<bool> tone_on{false};
    std::atomic<bool> stop{false};
    std::atomic<int64_t> tone_onset_ns{-1};
    std::atomic<int64_t> latency_us{0};
    std::atomic<bool> failed{false};
};

void play(Player& p) {
    const int rate = 44100;
    pa_sample_spec format{PA_SAMPLE_S16LE, rate, 1};
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(rate * 2 * 5 / 1000);  // 5 ms
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(rate * 2 / 1000);
    attr.fragsize = uint32_t(-1);
    int error = 0;
    pa_simple* s = pa_simple_new(nullptr, "desktop_probe", PA_STREAM_PLAYBACK, nullptr, "tone",
                                 &format, nullptr, &attr, &error);
    if (s == nullptr) {
        std::fprintf(stderr, "desktop_probe: no playback: %s\n", pa_strerror(error));
        p.failed = true;
        return;
    }
    const int chunk = rate / 1000;  // 1 ms
    int16_t buf[rate / 1000];
    long phase = 0;
    bool playing = false;
    while (!p.stop) {
        bool tone = p.tone_on;
        if (tone && !playing) {
            pa_usec_t latency = pa_simple_get_latency(s, &error);
            p.latency_us = int64_t(latency);
            p.tone_onset_ns = mono_ns() + int64_t(latency) * 1000;
            phase = 0;
        }
        playing = tone;
        for (int i = 0; i < chunk; ++i) {
            double v = tone ? 0.5 * std::sin(2 * M_PI * kToneHz * double(phase++) / rate) : 0.0;
            buf[i] = int16_t(std::lround(v * 32767));
        }
        if (pa_simple_write(s, buf, sizeof buf, &error) < 0) {
            std::fprintf(stderr, "desktop_probe: playback: %s\n", pa_strerror(error));
            p.failed = true;
            break;
        }
    }
    pa_simple_flush(s, &error);
    pa_simple_free(s);
}

int onset(Window w, int times) {
    XSide x;
    if (!open_x(x))
        return 1;
    Display* d = x.display;
    XDamageCreate(d, w, XDamageReportRawRectangles);
    XSync(d, False);
    Frame f = frame_of(d, w);
    if (f.scale < 1) {
        std::fprintf(stderr, "desktop_probe: the window is smaller than the picture\n");
        return 1;
    }
    // The tone's bin, between two bars at 1 pixel a bar; a column each side for leakage.
    const double bin = kToneHz * 1024.0 / kRate;
    const int first = int(std::floor(bin)) - 1, last = int(std::floor(bin)) + 2;
    Player player;
    std::thread audio(play, std::ref(player));
    std::vector<double> delays;
    XEvent e;
    for (int i = 0; i < times && !player.failed; ++i) {
        // Silence until the bar has been down for a while (at least a second).
        int64_t quiet_since = mono_ns(), give_up = quiet_since + 5000000000;
        while (mono_ns() - quiet_since < 1000000000 && mono_ns() < give_up) {
            if (next_event(d, e, 50000000) && e.type != x.damage_event + XDamageNotify)
                continue;
            if (bar_height(d, w, f, first, last) >= kRisenPixels)
                quiet_since = mono_ns();
        }
        while (XPending(d) > 0)
            XNextEvent(d, &e);
        player.tone_onset_ns = -1;
        player.tone_on = true;
        int64_t sent = mono_ns(), seen = -1;
        while (seen < 0 && mono_ns() - sent < 2000000000) {
            if (!next_event(d, e, 100000000) || e.type != x.damage_event + XDamageNotify)
                continue;
            int64_t now = mono_ns();
            if (player.tone_onset_ns >= 0 && bar_height(d, w, f, first, last) >= kRisenPixels)
                seen = now;
        }
        int64_t onset_ns = player.tone_onset_ns;
        if (seen >= 0) {
            double ms = double(seen - onset_ns) / 1e6;
            delays.push_back(ms);
            std::printf("onset %d %.1f ms (the tone %.1f ms in the sound server)\n", i + 1, ms,
                        double(player.latency_us) / 1000);
        } else {
            std::printf("onset %d not seen\n", i + 1);
        }
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        player.tone_on = false;
    }
    player.stop = true;
    audio.join();
    if (delays.empty()) {
        std::printf("median none\n");
        return 1;
    }
    std::sort(delays.begin(), delays.end());
    size_t n = delays.size();
    double median = n % 2 == 1 ? delays[n / 2] : (delays[n / 2 - 1] + delays[n / 2]) / 2;
    std::printf("median %.1f\n", median);
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: desktop_probe first-picture NAME SECONDS | find NAME SECONDS |\n"
                 "       count WINDOW SECONDS | onset WINDOW COUNT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4)
        return usage();
    std::string command = argv[1];
    if (command == "first-picture")
        return first_picture(argv[2], std::atof(argv[3]));
    if (command == "find")
        return find(argv[2], std::atof(argv[3]));
    Window w = Window(std::strtoul(argv[2], nullptr, 0));
    if (command == "count")
        return count(w, std::atof(argv[3]));
    if (command == "onset")
        return onset(w, std::atoi(argv[3]));
    return usage();
}
