#include "host/media/render_progress.h"

#include <cmath>
#include <cstdio>

namespace {

std::string formatted(const char* format, double a, double b = 0, double c = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

}  // namespace

std::string clock_text(double seconds, int decimals) {
    int64_t unit = 1;
    for (int i = 0; i < decimals; ++i)
        unit *= 10;
    // Rounded down, but not by a float's error below a whole unit (0.3 * 10 is 2.9999...).
    const int64_t units = seconds > 0 ? int64_t(std::floor(seconds * double(unit) + 1e-6)) : 0;
    const int64_t s = units / unit;
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                      static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60),
                      static_cast<long long>(s % 60));
    std::string line = text;
    if (decimals > 0)
        line += '.';
    for (int64_t place = unit / 10; place > 0; place /= 10)
        line += char('0' + units / place % 10);
    return line;
}

std::string size_text(int64_t bytes) {
    if (bytes < 1000)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* units[] = {"kB", "MB", "GB", "TB"};
    double v = double(bytes) / 1000;
    int u = 0;
    while (v >= 999.5 && u < 3) {
        v /= 1000;
        ++u;
    }
    // Three significant digits: 4.56, 12.3, 456.
    const char* format = v < 9.995 ? "%.2f " : v < 99.95 ? "%.1f " : "%.0f ";
    return formatted(format, v) + units[u];
}

std::string progress_line(double done_s, double total_s, double elapsed_s) {
    if (done_s < 0)
        done_s = 0;
    if (total_s < 0 || done_s > total_s) {
        // The length is not known: how far, and how fast.
        const std::string line = clock_text(done_s) + ", ";
        if (done_s <= 0 || elapsed_s <= 0)
            return line + "starting";
        const double speed = done_s / elapsed_s;
        return line + formatted(speed < 9.95 ? "%.1fx" : "%.0fx", speed) + " real time";
    }
    const int percent = total_s > 0 ? int(std::floor(100 * done_s / total_s)) : 0;
    std::string line =
        std::to_string(percent) + "% " + clock_text(done_s) + " of " + clock_text(total_s) + ", ";
    if (done_s <= 0 || elapsed_s <= 0)
        return line + "starting";
    const double speed = done_s / elapsed_s;
    line += formatted(speed < 9.95 ? "%.1fx" : "%.0fx", speed) + " real time, ";
    // Time left rounded up, so that it does not show 0:00 while work remains.
    const double left = std::ceil((total_s - done_s) / speed);
    return line + clock_text(left) + " left";
}

std::string result_line(const std::string& path, const VideoSummary& s) {
    std::string line = "wrote " + path + ": " + clock_text(s.seconds, 1) + ", " +
                       std::to_string(s.frames) + (s.frames == 1 ? " frame" : " frames") + " at " +
                       std::to_string(s.fps) + " fps, " + size_text(s.bytes);
    if (s.repeated_behind > 0)
        line += "; " + std::to_string(s.repeated_behind) +
                (s.repeated_behind == 1 ? " frame" : " frames") +
                " repeated while the encoder was behind";
    if (s.sound_frames_lost > 0)
        line += formatted("; %.2f s of sound silent while the encoder was behind",
                          s.sound_seconds_lost);
    return line;
}
