// The window face's input while the BIOS buffer is full, on SDL's event queue alone (no
// window): the program's keys wait there in their order, and whatever else comes behind them
// is taken at once.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/bios_keys.h"
#include "host/core/core.h"
#include "host/window/sdl_keys.h"
#include "pc/pc.h"

extern const FaceDriver kWindowFace;

namespace {

constexpr uint16_t kWordA = 0x1E61, kWordX = 0x2D78, kWordY = 0x1579;

int g_steps = 0;

void count_step(int direction, int64_t) {
    g_steps += direction;
}

SDL_Event key(SDL_EventType type, SDL_Scancode scancode, SDL_Keycode keycode, uint16_t mod = 0,
              uint8_t repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = keycode;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    return e;
}

SDL_Event down(SDL_Scancode scancode, SDL_Keycode keycode, uint16_t mod = 0, uint8_t repeat = 0) {
    return key(SDL_KEYDOWN, scancode, keycode, mod, repeat);
}

struct WindowFaceInput : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        g_steps = 0;
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_EVENTS); }

    // The machine with the window face, a run that records (Tab steps its source) or not,
    // and the BIOS buffer full of a.
    static void attach_full(bool records) {
        CoreServices services;
        if (records)
            services.step_source = count_step;
        core_attach(HostProgram{"vantori"}, &kWindowFace, pc::MachineConfig{}, services);
        while (pc::push_key(kWordA)) {
        }
    }
    static void push(std::vector<SDL_Event> events) {
        for (SDL_Event& e : events)
            ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    // What waits in SDL's queue, in order (nothing taken): the key word of each key press,
    // 0 for any other event.
    static std::vector<uint16_t> waiting() {
        SDL_Event events[64];
        const int n = SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        std::vector<uint16_t> words;
        for (int i = 0; i < n; ++i) {
            const SDL_Keysym& k = events[i].key.keysym;
            words.push_back(events[i].type == SDL_KEYDOWN
                                ? translate_key(k.scancode, k.sym, uint16_t(k.mod)).word
                                : 0);
        }
        return words;
    }
    // Every key the program reads until the buffer and the queue are empty.
    static std::vector<uint16_t> read_all() {
        std::vector<uint16_t> words;
        kWindowFace.take_input();
        while (pc::key_buffered()) {
            words.push_back(pc::bios_read_key());
            kWindowFace.take_input();
        }
        return words;
    }
};

// Key releases, text and mouse events behind the waiting keys are taken; the keys come to
// the program in order once it reads.  Where the run records, Tab is the face's own: taken
// past the waiting keys, its autorepeat ignored; elsewhere it is the program's key.
TEST_F(WindowFaceInput, TheProgramsKeysWaitInOrderAndNothingElseWaitsBehindThem) {
    for (bool records : {true, false}) {
        SCOPED_TRACE(records ? "recording" : "not recording");
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        g_steps = 0;
        attach_full(records);
        SDL_Event text{};
        text.type = SDL_TEXTINPUT;
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        push({down(SDL_SCANCODE_X, SDLK_x), key(SDL_KEYUP, SDL_SCANCODE_X, SDLK_x), text,
              down(SDL_SCANCODE_TAB, SDLK_TAB), down(SDL_SCANCODE_TAB, SDLK_TAB, 0, 1),
              key(SDL_KEYUP, SDL_SCANCODE_TAB, SDLK_TAB), motion, down(SDL_SCANCODE_Y, SDLK_y)});
        kWindowFace.take_input();
        std::vector<uint16_t> expected_waiting{kWordX, kWordY};
        if (!records)
            expected_waiting = {kWordX, kWordTab, kWordTab, kWordY};
        EXPECT_EQ(waiting(), expected_waiting);
        EXPECT_EQ(g_steps, records ? 1 : 0);

        std::vector<uint16_t> expected(15, kWordA);
        expected.insert(expected.end(), expected_waiting.begin(), expected_waiting.end());
        EXPECT_EQ(read_all(), expected);
        EXPECT_TRUE(waiting().empty());
        EXPECT_EQ(g_steps, records ? 1 : 0);
    }
}

// Ctrl-C and closing the window end the program at once, however many keys wait.
TEST_F(WindowFaceInput, CtrlCAndClosingAreTakenPastTheWaitingKeys) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    const struct {
        const char* what;
        SDL_Event event;
    } cases[] = {
        {"Ctrl-C", down(SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL)},
        {"the window closed", quit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        attach_full(true);
        push({down(SDL_SCANCODE_X, SDLK_x), c.event, down(SDL_SCANCODE_Y, SDLK_y)});
        kWindowFace.take_input();
        EXPECT_TRUE(pc::break_requested());
        EXPECT_EQ(pc::break_exit_status(), 0);
        EXPECT_EQ(waiting(), (std::vector<uint16_t>{kWordX, kWordY}));
    }
}

}  // namespace
