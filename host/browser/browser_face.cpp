// The browser face: the programs run on the page's main thread with Asyncify, on the core
// (host/core/core.h) with the page's clock, and every wait of the machine (the analyzer's
// frame at the keyboard test, the waits for a key or a delay) yields to the browser, which
// meanwhile draws the picture at its animation frames, hands key events over and feeds the
// recording.  A frame's wait ends at the browser's next animation frame.  The page's script
// (web/page.js) calls the functions below.
//
// The recording arrives as float blocks at the audio context's rate and is resampled here
// to the rate the card records at; it feeds the microphone input and the line input (as on a
// desktop whose output has no monitor).  CD carries the built-in signal.
#include <emscripten.h>

#include <cstdio>
#include <cstring>

#include "analyzer/control/startup.h"
#include "host/browser/web_keys.h"
#include "host/browser/web_resampler.h"
#include "host/core/core.h"
#include "host/core/machine_options.h"
#include "pc/pc.h"
#include "pc/sound_card.h"
#include "pc/vga.h"
#include "setup/setup.h"

namespace {

constexpr int64_t kMs = 1000000;
// The longest a wait for a key or a delay lasts before the program looks again.
constexpr int kFrameWaitMs = 16;
// A page in the background has no animation frames: frames then follow at this interval.
constexpr int kBackgroundFrameMs = 100;
// The longest the programs run without giving the browser its turn.
constexpr double kLongestRunMs = 12.0;
constexpr int kFeedBlock = 8192;
constexpr int kKeyTextBytes = 64;
// The canvas holds the graphics picture at 2x when the page shows it at an even scale: the
// browser then shows the canvas as it is, instead of scaling it up at every picture.
constexpr int kMostScale = 2;
// The runs of rows that changed, each given to the canvas on its own; runs fewer than
// kRunGap rows apart are one run.
constexpr int kMostRuns = 32;
constexpr int kRunGap = 4;
// Keys typed faster than the program reads them wait here, in order, while the BIOS buffer
// is full; they go in as the program reads.  The page hands keys over only between the
// program's turns, so this is the only place they can wait.
constexpr int kWaitingKeys = 512;

struct WebHost {
    bool running = false;
    double last_yield_ms = 0.0;
    uint64_t presented_change = ~uint64_t(0);
    bool presented_blink = false;
    int width = 0;
    int height = 0;
    int shown_lines = 0;
    // The scale of the canvas's picture (1 or kMostScale).
    int scale = 1;
    // The runs of rows of the picture (border included, first and past the last) that the
    // last web_picture wrote.
    int runs[kMostRuns][2];
    int run_count = 0;
    char key_text[2 * kKeyTextBytes];
    uint16_t waiting_keys[kWaitingKeys];
    int first_waiting = 0;
    int waiting_count = 0;
    WebResampler resampler;
    float feed_in[kFeedBlock];
    uint8_t feed_out[kFeedBlock];
    uint32_t pixels[pc::kVgaMaxWidth * pc::kVgaMaxHeight];
    // The picture at h.scale when that is not 1.
    uint32_t scaled[kMostScale * pc::kVgaMaxWidth * kMostScale * pc::kVgaMaxHeight];
    // The scan lines as the picture shows them, to draw only those that changed.
    uint8_t changed[pc::kVgaMaxLines];
    uint8_t line[pc::kVgaLineWidth];
    uint8_t shown[pc::kVgaMaxLines][pc::kVgaLineWidth];
    bool shown_valid[pc::kVgaMaxLines];
};

WebHost g_host;

// The browser's turn for up to ms milliseconds: a key or a block of samples that the page
// hands over meanwhile ends it early (the page calls Module.ostrevanWake).
// (Plain function expressions: the preprocessor would split an arrow.)
EM_ASYNC_JS(void, wait_for_browser, (int ms), {
    await new Promise(function(resolve) {
        let timer = 0;
        const done = function() {
            clearTimeout(timer);
            Module.ostrevanWake = null;
            resolve();
        };
        timer = setTimeout(done, ms);
        Module.ostrevanWake = done;
    });
});

// The browser's turn until its next animation frame, when the page has drawn the picture
// (the page calls Module.ostrevanFrame), or a key (Module.ostrevanKey); a page in the
// background, which has no animation frames, lets the program go on after ms milliseconds.
EM_ASYNC_JS(void, wait_for_picture, (int ms), {
    await new Promise(function(resolve) {
        let timer = 0;
        const done = function() {
            clearTimeout(timer);
            Module.ostrevanFrame = null;
            Module.ostrevanKey = null;
            resolve();
        };
        timer = setTimeout(done, ms);
        Module.ostrevanFrame = done;
        Module.ostrevanKey = done;
    });
});

void yield_for(int ms) {
    wait_for_browser(ms);
    g_host.last_yield_ms = emscripten_get_now();
}

void yield_if_long() {
    if (emscripten_get_now() - g_host.last_yield_ms >= kLongestRunMs)
        yield_for(0);
}

int64_t now_ns() {
    return int64_t(emscripten_get_now() * 1e6);
}

// The keys that wait, into the BIOS buffer as far as it takes them; true when one went.
bool deliver_waiting_keys() {
    WebHost& h = g_host;
    bool delivered = false;
    while (h.waiting_count > 0 && pc::push_key(h.waiting_keys[h.first_waiting])) {
        h.first_waiting = (h.first_waiting + 1) % kWaitingKeys;
        --h.waiting_count;
        delivered = true;
    }
    return delivered;
}

// A key for the program: behind those that wait, or into the BIOS buffer.  A key beyond
// the waiting ones' room is dropped (hundreds of keys ahead of the program).
void take_key(uint16_t word) {
    WebHost& h = g_host;
    deliver_waiting_keys();
    if (h.waiting_count == 0 && pc::push_key(word))
        return;
    if (h.waiting_count < kWaitingKeys) {
        h.waiting_keys[(h.first_waiting + h.waiting_count) % kWaitingKeys] = word;
        ++h.waiting_count;
    }
}

// Every few milliseconds of the program's own work.
void take_input() {
    yield_if_long();
    deliver_waiting_keys();
}

// The page takes the picture at its next animation frame (web_picture).
bool present(int64_t) {
    return true;
}

int64_t frame_period_ns() {
    return 16666667;
}

// A frame waits for the browser's next animation frame, when the page has drawn the picture,
// or a key; a page in the background, which has no animation frames, lets the program go on
// after kBackgroundFrameMs.  Any other wait gives the browser its turn until until_ns, for
// kFrameWaitMs at the most.
bool wait(int64_t until_ns, FaceWait kind) {
    if (deliver_waiting_keys())
        return false;  // the program has read keys since: the next ones are its input
    if (kind == FaceWait::frame) {
        wait_for_picture(kBackgroundFrameMs);
        g_host.last_yield_ms = emscripten_get_now();
        return true;
    }
    const int64_t wait = until_ns == pc::kNoDeadline ? kFrameWaitMs * kMs : until_ns - now_ns();
    if (wait <= 0) {
        yield_if_long();
        return false;
    }
    const int64_t ms = (wait + kMs - 1) / kMs;
    yield_for(int(ms < kFrameWaitMs ? ms : kFrameWaitMs));
    return false;
}

void std_output(uint16_t handle, const char* bytes, uint32_t count) {
    std::fwrite(bytes, 1, count, handle == 2 ? stderr : stdout);
    std::fflush(handle == 2 ? stderr : stdout);
}

// clang-format off
const FaceDriver kBrowserFace{.name = "browser", .now_ns = now_ns, .take_input = take_input,
                              .present = present, .frame_period_ns = frame_period_ns, .wait = wait,
                              .std_output = std_output};
// clang-format on

// 0x00RRGGBB as the bytes R, G, B, 255 of a canvas's ImageData.
uint32_t image_pixel(uint32_t p) {
    return 0xFF000000u | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
}

// Row `row` of h.pixels at h.scale into h.scaled.
void scale_row(WebHost& h, int row) {
    static_assert(kMostScale == 2, "each pixel twice, each row twice");
    const uint32_t* in = h.pixels + row * h.width;
    uint32_t* out = h.scaled + size_t(row) * kMostScale * kMostScale * h.width;
    for (int x = 0; x < h.width; ++x) {
        out[2 * x] = in[x];
        out[2 * x + 1] = in[x];
    }
    std::memcpy(out + kMostScale * h.width, out, sizeof(uint32_t) * kMostScale * h.width);
}

// Adds `row` to the runs of rows written.
void add_row(WebHost& h, int row) {
    if (h.run_count > 0 &&
        (row - h.runs[h.run_count - 1][1] < kRunGap || h.run_count == kMostRuns)) {
        h.runs[h.run_count - 1][1] = row + 1;
        return;
    }
    h.runs[h.run_count][0] = row;
    h.runs[h.run_count][1] = row + 1;
    ++h.run_count;
}

// The whole picture into h.pixels (and h.scaled).
bool render_whole_picture(WebHost& h, bool blink, int scale) {
    int width = 0, height = 0;
    pc::vga_render(h.pixels, &width, &height, blink);
    if (width <= 0 || height <= 0 || width > pc::kVgaMaxWidth || height > pc::kVgaMaxHeight)
        return false;
    for (int i = 0; i < width * height; ++i)
        h.pixels[i] = image_pixel(h.pixels[i]);
    h.width = width;
    h.height = height;
    h.scale = scale;
    if (scale != 1) {
        for (int y = 0; y < height; ++y)
            scale_row(h, y);
    }
    h.runs[0][0] = 0;
    h.runs[0][1] = height;
    h.run_count = 1;
    std::memset(h.shown_valid, 0, sizeof h.shown_valid);
    return true;
}

// The scan lines written since the last picture that show something new, into h.pixels
// (and h.scaled); false when none does.
bool render_changed_lines(WebHost& h, const pc::VgaPictureShape& shape, bool blink) {
    pc::VgaColours colours;
    pc::vga_colours(&colours);
    uint32_t mapped[16];
    for (int i = 0; i < 16; ++i)
        mapped[i] = image_pixel(colours.attribute[i]);
    const uint32_t border = image_pixel(colours.border);
    h.run_count = 0;
    for (int y = 0; y < shape.lines; ++y) {
        if (!h.changed[y])
            continue;
        const bool shown = pc::vga_scan_line(y, blink, h.line);
        if (shown && h.shown_valid[y] && std::memcmp(h.shown[y], h.line, sizeof h.line) == 0)
            continue;
        h.shown_valid[y] = shown;
        if (shown)
            std::memcpy(h.shown[y], h.line, sizeof h.line);
        const int row = shape.border + y;
        uint32_t* out = h.pixels + row * shape.width + shape.border;
        for (int x = 0; x < pc::kVgaLineWidth; ++x)
            out[x] = shown ? mapped[h.line[x]] : border;
        if (h.scale != 1)
            scale_row(h, row);
        add_row(h, row);
    }
    return h.run_count > 0;
}

}  // namespace

extern "C" {

// Runs the setup program (0) or the analyzer (1) on a freshly reset machine, in the current
// folder of the file system; returns its exit status.
EMSCRIPTEN_KEEPALIVE int web_run(int program) {
    WebHost& h = g_host;
    const HostProgram run = program == 0
                                ? HostProgram{"kelmid", kelmid_main, ProgramKind::text}
                                : HostProgram{"vantori", vantori_main, ProgramKind::graphics};
    pc::MachineConfig config;
    card_wiring_from_config_file(&config);
    core_attach(run, &kBrowserFace, config, CoreServices{});
    h.running = true;
    h.first_waiting = 0;
    h.waiting_count = 0;
    h.presented_change = ~uint64_t(0);
    h.shown_lines = 0;
    h.last_yield_ms = emscripten_get_now();
    int status = core_run_program();
    h.running = false;
    return status;
}

// Where the page writes a key event's code and key (KeyboardEvent.code and .key, UTF-8,
// each ending in a zero byte, kKeyTextBytes each) before web_key.
EMSCRIPTEN_KEEPALIVE char* web_key_text() {
    return g_host.key_text;
}

// The key event in web_key_text(); returns what became of it (WebKeyAction).
EMSCRIPTEN_KEEPALIVE int web_key(int modifiers) {
    WebHost& h = g_host;
    h.key_text[kKeyTextBytes - 1] = 0;
    h.key_text[2 * kKeyTextBytes - 1] = 0;
    WebKey k = web_translate_key(h.key_text, h.key_text + kKeyTextBytes, modifiers);
    if (k.action == WebKeyAction::push) {
        if (!g_host.running)
            return int(WebKeyAction::ignore);
        take_key(k.word);
    }
    if (k.action == WebKeyAction::request_break && g_host.running)
        pc::request_break(0);
    return int(k.action);
}

// Asks the running program to end, as Ctrl-Break does.
EMSCRIPTEN_KEEPALIVE void web_request_break() {
    if (g_host.running)
        pc::request_break(0);
}

// The picture as the screen shows it now, if anything visible changed since the last one
// (null otherwise): web_picture_width() x web_picture_height() pixels at
// web_picture_scale(), R, G, B, 255 bytes each, as a canvas's ImageData holds them, of
// which the runs of rows in web_picture_runs() are new; force asks for the whole picture.
// The scale is `scale` (1 or 2) for the graphics picture, 1 for any other.
EMSCRIPTEN_KEEPALIVE uint32_t* web_picture(int force, int scale) {
    WebHost& h = g_host;
    if (!h.running)
        return nullptr;
    bool blink = blink_phase_on(now_ns());
    uint64_t change = pc::vga_change_count();
    const bool new_blink = blink != h.presented_blink && pc::vga_blinks();
    const pc::VgaPictureShape shape = pc::vga_picture_shape();
    if (scale != kMostScale || shape.lines != pc::kVgaMaxLines)
        scale = 1;
    if (force == 0 && change == h.presented_change && !new_blink && scale == h.scale)
        return nullptr;
    bool all = pc::vga_take_changed_lines(h.changed);
    // A new size of the picture (text or graphics) is a new picture, and so is a dark one.
    if (force != 0 || shape.lines != h.shown_lines || shape.width != h.width ||
        shape.height != h.height || !shape.screen_on || scale != h.scale)
        all = true;
    if (new_blink)
        std::memset(h.changed, 1, sizeof h.changed);
    h.presented_change = change;
    h.presented_blink = blink;
    if (all) {
        h.shown_lines = 0;
        if (!render_whole_picture(h, blink, scale))
            return nullptr;
        h.shown_lines = shape.lines;
    } else if (!render_changed_lines(h, shape, blink)) {
        return nullptr;
    }
    return h.scale == 1 ? h.pixels : h.scaled;
}

EMSCRIPTEN_KEEPALIVE int web_picture_width() {
    return g_host.width;
}

EMSCRIPTEN_KEEPALIVE int web_picture_height() {
    return g_host.height;
}

EMSCRIPTEN_KEEPALIVE int web_picture_scale() {
    return g_host.scale;
}

// The runs of new rows of the last picture: web_picture_run_count() pairs of the first row
// and the row past the last, at scale 1.
EMSCRIPTEN_KEEPALIVE int* web_picture_runs() {
    return &g_host.runs[0][0];
}

EMSCRIPTEN_KEEPALIVE int web_picture_run_count() {
    return g_host.run_count;
}

// The picture at scale 1 as the last web_picture left it (a screenshot's).
EMSCRIPTEN_KEEPALIVE uint32_t* web_picture_pixels() {
    return g_host.pixels;
}

// Where the page puts a block of recorded samples (up to web_feed_capacity() floats) before
// web_feed.
EMSCRIPTEN_KEEPALIVE float* web_feed_buffer() {
    return g_host.feed_in;
}

EMSCRIPTEN_KEEPALIVE int web_feed_capacity() {
    return kFeedBlock;
}

// count samples of the recording at context_rate are in the feed buffer: resampled to the
// card's rate they go to the microphone and line inputs.  While the card does not record
// they are dropped.
EMSCRIPTEN_KEEPALIVE void web_feed(int count, int context_rate) {
    WebHost& h = g_host;
    int card_rate = h.running ? pc::sb_recording_rate() : 0;
    if (card_rate <= 0 || context_rate <= 0 || count <= 0 || count > kFeedBlock) {
        h.resampler.out_rate = 0;
        return;
    }
    if (h.resampler.in_rate != context_rate || h.resampler.out_rate != card_rate)
        resampler_set_rates(h.resampler, context_rate, card_rate);
    size_t n = resampler_process(h.resampler, h.feed_in, size_t(count), h.feed_out, kFeedBlock);
    pc::sb_feed_samples(pc::kCardMicrophone, h.feed_out, n);
    pc::sb_feed_samples(pc::kCardLine, h.feed_out, n);
}

// The microphone: 1 granted (it feeds the microphone and line inputs), 0 refused or gone
// (they record the quiet noise of an open input).
EMSCRIPTEN_KEEPALIVE void web_set_microphone(int granted) {
    if (granted != 0) {
        pc::sb_set_input_device(pc::kCardMicrophone, true);
        pc::sb_set_input_device(pc::kCardLine, true);
    } else {
        pc::sb_input_device_lost(pc::kCardMicrophone);
        pc::sb_input_device_lost(pc::kCardLine);
    }
}

}  // extern "C"
