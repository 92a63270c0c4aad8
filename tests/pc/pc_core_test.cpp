// The core of the emulated PC: port bus, memory, clock and device catch-up, vectors and
// interrupt delivery, far heap, DOS files and standard streams, keyboard.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "host/scripted/scripted_host.h"
#include "pc/pc.h"
#include "tests/support/in_temp_folder.h"
#include "tests/support/run_binary.h"

namespace {

struct Fixture : ::testing::Test {
    ScriptedHost host;
    void SetUp() override { scripted_reset(host); }
};

using PortBus = Fixture;

uint8_t echo_in(void* ctx, uint16_t port) {
    return uint8_t(port + *static_cast<int*>(ctx));
}
void echo_out(void* ctx, uint16_t, uint8_t value) {
    *static_cast<int*>(ctx) = value;
}

TEST_F(PortBus, UnclaimedPortsReadFFAndIgnoreWrites) {
    pc::outportb(0x300, 0x12);
    EXPECT_EQ(pc::inportb(0x300), 0xFF);
    EXPECT_EQ(pc::inportb(0xFFFF), 0xFF);
}

TEST_F(PortBus, ClaimedPortsReachTheirDeviceAndTheLogKeepsOrder) {
    int state = 0;
    pc::claim_ports(0x220, 0x22F, echo_in, echo_out, &state);
    pc::set_port_log(true);
    pc::outportb(0x226, 1);
    EXPECT_EQ(pc::inportb(0x22A), 0x2B);
    EXPECT_EQ(pc::inportb(0x230), 0xFF);  // one past the claim
    uint32_t n = 0;
    const pc::PortLogEntry* log = pc::port_log(&n);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(log[0].direction, 'O');
    EXPECT_EQ(log[0].port, 0x226);
    EXPECT_EQ(log[0].value, 1);
    EXPECT_EQ(log[1].direction, 'I');
    EXPECT_EQ(log[1].value, 0x2B);
    EXPECT_LT(log[0].sequence, log[1].sequence);
    EXPECT_LT(log[1].sequence, log[2].sequence);
    pc::release_ports(0x220, 0x22F);
    EXPECT_EQ(pc::inportb(0x22A), 0xFF);
}

using Memory = Fixture;

uint8_t window_read(void*, uint32_t linear) {
    return uint8_t(linear >> 12);
}
void window_write(void* ctx, uint32_t linear, uint8_t value) {
    *static_cast<uint32_t*>(ctx) = (linear << 8) | value;
}

TEST_F(Memory, SegmentOffsetAddressesAliasAndWrapAtOneMegabyte) {
    pc::pokeb(pc::FarPtr{0x1234, 0x0005}, 0xAB);
    EXPECT_EQ(pc::mem_read8(0x12345), 0xAB);
    EXPECT_EQ((pc::FarPtr{0xFFFF, 0x0010}.linear()), 0u);
    pc::poke(pc::FarPtr{0x2000, 0}, 0x1234);
    EXPECT_EQ(pc::ram()[0x20000], 0x34);
    EXPECT_EQ(pc::ram()[0x20001], 0x12);
    pc::FarPtr p = pc::far_from_linear(0x2A8D5);
    EXPECT_EQ(p.segment, 0x2A8D);
    EXPECT_EQ(p.offset, 5);
}

TEST_F(Memory, OwnedWindowsGoToTheirDevice) {
    uint32_t last = 0;
    pc::map_memory(0xA0000, 0xAFFFF, window_read, window_write, &last);
    pc::pokeb(pc::FarPtr{0xA000, 0x1234}, 0x5A);
    EXPECT_EQ(last, (0xA1234u << 8) | 0x5A);
    EXPECT_EQ(pc::ram()[0xA1234], 0);
    EXPECT_EQ(pc::mem_read8(0xA1234), 0xA1);
    pc::pokeb(pc::FarPtr{0xB000, 0x0000}, 7);  // next range is still RAM
    EXPECT_EQ(pc::ram()[0xB0000], 7);
}

struct Ticker {
    int64_t last = -1;
    int calls = 0;
    int64_t period_ns = 0;  // an event every period after the last catch-up; 0: none
};
void ticker_catch_up(void* ctx, int64_t now) {
    auto* t = static_cast<Ticker*>(ctx);
    t->last = now;
    ++t->calls;
}
int64_t ticker_next_event(void* ctx) {
    auto* t = static_cast<Ticker*>(ctx);
    return t->period_ns > 0 ? t->last + t->period_ns : pc::kNoDeadline;
}

using Clock = Fixture;

TEST_F(Clock, EveryPlatformCallLetsDevicesCatchUpWithVirtualTime) {
    Ticker t;
    t.period_ns = 700000;
    pc::add_device(ticker_catch_up, &t, ticker_next_event);
    int64_t before = pc::now_ns();
    pc::inportb(0x80);
    EXPECT_EQ(t.calls, 1);
    EXPECT_EQ(t.last, before + host.config.io_cost_ns);
    pc::delay_ms(5);
    EXPECT_GE(pc::now_ns(), before + 5000000);
    EXPECT_GE(t.calls, 8);  // the delay wakes at every event of the device
    EXPECT_EQ(t.last, pc::now_ns());
    // A device with nothing due is not woken during a delay: it catches up at the end.
    t.period_ns = 0;
    int calls_before_delay = t.calls;
    pc::delay_ms(20);
    EXPECT_LE(t.calls - calls_before_delay, 3);
    EXPECT_EQ(t.last, pc::now_ns());
    EXPECT_EQ(pc::next_device_event(), pc::kNoDeadline);
    // A keyboard test takes the host's time (here its poll step, on a desktop the wait for
    // the next frame): the devices catch up once as the call starts and once more with the
    // time the host took, so that the program goes on with what they did meanwhile, such
    // as the samples the card recorded into memory.
    for (uint16_t call : {uint16_t(0x0B00), uint16_t(0x0100)}) {
        pc::Regs r;
        r.ax = call;
        int before_calls = t.calls;
        int64_t start = pc::now_ns();
        pc::int86(call == 0x0B00 ? 0x21 : 0x16, r);
        EXPECT_EQ(t.calls, before_calls + 2) << std::hex << call;
        EXPECT_GE(pc::now_ns(), start + host.poll_advance_ns);
        EXPECT_EQ(t.last, pc::now_ns()) << std::hex << call;
    }
}

TEST(WallClock, MovesOnByItself) {
    pc::machine_reset(pc::MachineConfig{}, pc::HostHooks{});
    int64_t a = pc::now_ns();
    pc::delay_ms(3);
    EXPECT_GE(pc::now_ns() - a, 3000000);
}

// A stand-in interrupt controller with one pending vector.
struct OneShotController {
    int pending = -1;
    int delivered = 0;
    int eoi_vector = -1;
};
int one_shot_ack(void* ctx) {
    auto* c = static_cast<OneShotController*>(ctx);
    int v = c->pending;
    c->pending = -1;
    return v;
}
void one_shot_eoi(void* ctx, int vector) {
    static_cast<OneShotController*>(ctx)->eoi_vector = vector;
}
void count_handler(void* ctx) {
    auto* c = static_cast<OneShotController*>(ctx);
    ++c->delivered;
    EXPECT_FALSE(pc::interrupts_enabled());
    pc::inportb(0x80);  // a port access inside the handler delivers nothing further
}

using Vectors = Fixture;

TEST_F(Vectors, HookedVectorIsEnteredOnlyWithInterruptsEnabledAndCanBePutBack) {
    OneShotController c;
    pc::set_interrupt_controller(one_shot_ack, &c);
    pc::set_default_eoi(one_shot_eoi, &c);
    pc::FarPtr original = pc::get_vector(0x0D);
    EXPECT_EQ(original, pc::bios_default_vector(0x0D));
    pc::FarPtr handler = pc::register_handler(count_handler, &c);
    pc::disable();
    pc::set_vector(0x0D, handler);
    c.pending = 0x0D;
    pc::inportb(0x80);
    EXPECT_EQ(c.delivered, 0);
    pc::enable();
    EXPECT_EQ(c.delivered, 1);
    EXPECT_TRUE(pc::interrupts_enabled());
    // DOS get/set vector reach the same table.
    pc::Regs r;
    r.ax = 0x350D;
    pc::int86(0x21, r);
    EXPECT_EQ(r.es, handler.segment);
    EXPECT_EQ(r.bx, handler.offset);
    r.ax = 0x250D;
    r.ds = original.segment;
    r.dx = original.offset;
    pc::int86(0x21, r);
    EXPECT_EQ(pc::get_vector(0x0D), original);
    // Unhooked: the BIOS routine ends the interrupt.
    c.pending = 0x0D;
    pc::inportb(0x80);
    EXPECT_EQ(c.delivered, 1);
    EXPECT_EQ(c.eoi_vector, 0x0D);
}

using FarHeap = Fixture;

TEST_F(FarHeap, HandsOutRealAddressesInsideTheArenaAndFails) {
    uint32_t free_at_start = pc::far_heap_free_bytes();
    pc::FarPtr a = pc::far_malloc(80000);
    ASSERT_FALSE(a.is_null());
    EXPECT_EQ(a.linear(), host.config.heap_start);
    pc::FarPtr b = pc::far_malloc(100);
    EXPECT_EQ(b.linear(), host.config.heap_start + 80000);
    EXPECT_TRUE(pc::far_malloc(0x100000).is_null());
    pc::far_free(a);
    pc::far_free(b);
    EXPECT_EQ(pc::far_heap_free_bytes(), free_at_start);
    EXPECT_EQ(pc::far_malloc(80000).linear(), host.config.heap_start);
}

TEST(FarHeapConfig, ArenaStartsWhereTheMachineSays) {
    ScriptedHost h;
    h.config.heap_start = 0x30000;
    h.config.heap_end = 0x30000 + 1000;
    scripted_reset(h);
    EXPECT_EQ(pc::far_malloc(992).linear(), 0x30000u);
    EXPECT_TRUE(pc::far_malloc(16).is_null());
}

struct InFolder : InTempFolder {
    ScriptedHost host;
    void SetUp() override {
        InTempFolder::SetUp();
        scripted_reset(host);
    }
};

using DosFiles = InFolder;

TEST_F(DosFiles, CreateWriteReadRawBytesByBareName) {
    int h = pc::dos_create("DATA.BIN", 0);
    ASSERT_GE(h, 5);
    const uint8_t bytes[] = {0x0D, 0x0A, 0x1A, 0x00, 0xFF};
    EXPECT_EQ(pc::dos_write(h, bytes, 5), 5);
    EXPECT_TRUE(pc::dos_close(h));
    EXPECT_EQ(dir.read("DATA.BIN"), std::string("\r\n\x1a\0\xff", 5));
    h = pc::dos_open("DATA.BIN", 0);
    uint8_t back[16] = {};
    EXPECT_EQ(pc::dos_read(h, back, 16), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 5), std::string("\r\n\x1a\0\xff", 5));
    pc::dos_close(h);
    // Create truncates.
    h = pc::dos_create("DATA.BIN", 0);
    pc::dos_close(h);
    EXPECT_EQ(dir.read("DATA.BIN"), "");
}

TEST_F(DosFiles, ErrorsComeBackAsDosCodes) {
    uint16_t error = 0;
    EXPECT_EQ(pc::dos_open("NONE.DAT", 0, &error), -1);
    EXPECT_EQ(error, 2);
    EXPECT_EQ(pc::dos_open("../etc/passwd", 0, &error), -1);  // not a bare name
    EXPECT_EQ(pc::dos_open("/etc/passwd", 0, &error), -1);
    EXPECT_EQ(pc::dos_read(17, nullptr, 1, &error), -1);
    EXPECT_EQ(error, 6);
    if (geteuid() != 0) {
        dir.write("RO.DAT", "x");
        chmod(dir.file("RO.DAT").c_str(), 0444);
        EXPECT_EQ(pc::dos_create("RO.DAT", 0, &error), -1);
        EXPECT_EQ(error, 5);
        // Also where the file would only be replaced: the create asks what a create in
        // place would need.
        dir.write("CONFIG.OSC", "x");
        chmod(dir.file("CONFIG.OSC").c_str(), 0444);
        EXPECT_EQ(pc::dos_create("CONFIG.OSC", 0, &error), -1);
        EXPECT_EQ(error, 5);
    }
}

void print_and_exit() {
    pc::std_write(pc::kStdout, "out\n");
    pc::std_write(pc::kStderr, "a\n\rb");
    pc::dos_exit(7);
}

TEST(DosProgram, StreamsTranslateLineEndsAndExitGivesTheStatus) {
    ScriptedHost h;
    EXPECT_EQ(scripted_run(h, print_and_exit), 7);
    EXPECT_EQ(h.stdout_bytes, "out\r\n");
    EXPECT_EQ(h.stderr_bytes, "a\r\n\rb");
}

void wait_two_keys() {
    uint16_t a = pc::bios_read_key();
    bool waiting = pc::dos_key_waiting();
    uint8_t b = pc::dos_read_char();
    pc::std_printf(pc::kStdout, "%04X %d %02X %d", a, waiting ? 1 : 0, b,
                   pc::bios_key_waiting() ? 1 : 0);
    pc::bios_read_key();
}

TEST(Keyboard, KeysArriveAtTheirTimeAndAnEmptyScriptEndsTheRun) {
    ScriptedHost h;
    h.keys = {{50000000, 0x011B}, {60000000, 0x3B00}};
    EXPECT_EQ(scripted_run(h, wait_two_keys), kScriptEnded);
    EXPECT_TRUE(h.script_ended);
    EXPECT_EQ(h.stdout_bytes, "011B 0 00 0");  // F1's word leaves the buffer whole
}

TEST(Keyboard, BufferHoldsFifteenKeys) {
    ScriptedHost h;
    scripted_reset(h);
    for (int i = 0; i < 15; ++i)
        EXPECT_TRUE(pc::push_key(uint16_t(0x1E61 + i)));
    EXPECT_FALSE(pc::push_key(0x1E61));
    EXPECT_EQ(pc::bios_read_key(), 0x1E61);
}

// The host's idle knows a wait for a key (nothing but a key takes the program on) from a
// delay, and the wait is over once the key is read.
struct IdleSeen {
    int idles = 0;
    int waiting_for_key = 0;
    uint16_t key = 0;
};
void note_idle(void* ctx, int64_t deadline_ns) {
    auto& s = *static_cast<IdleSeen*>(ctx);
    ++s.idles;
    s.waiting_for_key += pc::waiting_for_key() ? 1 : 0;
    if (s.key != 0)
        pc::push_key(s.key);
    if (deadline_ns != pc::kNoDeadline && deadline_ns > pc::now_ns())
        pc::advance_clock(deadline_ns - pc::now_ns());
}

TEST(Keyboard, TheHostSeesAWaitForAKeyAndADelayApart) {
    IdleSeen seen;
    pc::HostHooks hooks;
    hooks.ctx = &seen;
    hooks.idle = note_idle;
    pc::MachineConfig config;
    config.clock = pc::ClockMode::virtual_time;
    pc::machine_reset(config, hooks);
    EXPECT_FALSE(pc::waiting_for_key());
    seen.key = 0x011B;
    EXPECT_EQ(pc::bios_read_key(), 0x011B);
    EXPECT_EQ(seen.idles, 1);
    EXPECT_EQ(seen.waiting_for_key, 1);
    EXPECT_FALSE(pc::waiting_for_key());
    seen.key = 0x1E61;
    EXPECT_EQ(pc::dos_read_char(), 0x61);
    EXPECT_EQ(seen.waiting_for_key, 2);
    EXPECT_FALSE(pc::waiting_for_key());

    seen = IdleSeen{};
    pc::delay_ms(5);
    EXPECT_GE(seen.idles, 1);
    EXPECT_EQ(seen.waiting_for_key, 0);
    EXPECT_FALSE(pc::bios_key_waiting());
}

using Console = Fixture;

TEST_F(Console, DirectOutputWritesCellsAtOneBasedPositions) {
    pc::con_textcolor(10);
    pc::con_gotoxy(3, 2);
    pc::con_printf("%3.2dms", 22);
    EXPECT_EQ(text_screen_row(1), "   22ms");
    EXPECT_EQ(pc::ram()[0xB8000 + (80 + 3) * 2 + 1], 0x0A);
    pc::con_clrscr();
    EXPECT_EQ(text_screen_row(1), "");
    EXPECT_EQ(pc::con_wherex(), 1);
}

}  // namespace

namespace {

void wait_forever() {
    for (;;)
        pc::delay_ms(10);
}

int g_break_handler_calls = 0;
void break_handler(void*) {
    ++g_break_handler_calls;
    pc::dos_exit(uint8_t(pc::break_exit_status() + 1));
}

void hook_break_and_wait() {
    pc::set_vector(0x23, pc::register_handler(break_handler, nullptr));
    for (;;)
        pc::bios_read_key();
}

void on_poll_break(void* ctx) {
    if (pc::now_ns() > 20000000 && *static_cast<int*>(ctx) == 0) {
        *static_cast<int*>(ctx) = 1;
        pc::request_break(143);
    }
}

TEST(BreakRequest, EndsAProgramWithoutHandlerOrEntersItsHandler) {
    g_break_handler_calls = 0;
    int fired = 0;
    pc::MachineConfig config;
    config.clock = pc::ClockMode::virtual_time;
    pc::HostHooks hooks;
    hooks.ctx = &fired;
    hooks.poll = on_poll_break;
    pc::machine_reset(config, hooks);
    EXPECT_EQ(pc::run_program(wait_forever), 143);
    fired = 0;
    pc::machine_reset(config, hooks);
    EXPECT_EQ(pc::run_program(hook_break_and_wait), 144);
    EXPECT_EQ(g_break_handler_calls, 1);
    // DOS puts back the break vector the program hooked, as it was at its start.
    EXPECT_EQ(pc::get_vector(0x23), pc::bios_default_vector(0x23));
}

void hook_dos_vectors() {
    for (uint8_t v : {0x22, 0x23, 0x24, 0x1C})
        pc::set_vector(v, pc::FarPtr{0x1234, v});
}
void hook_dos_vectors_and_exit() {
    hook_dos_vectors();
    pc::dos_exit(3);
}

// Terminate, break and critical error (22h to 24h) are the program's only while it runs,
// however it ends; any other vector stays as the program left it.
TEST(DosProgram, TheVectorsDosKeepsForAProgramComeBackAtItsEnd) {
    ScriptedHost h;
    for (void (*entry)() : {hook_dos_vectors, hook_dos_vectors_and_exit}) {
        scripted_reset(h);
        const pc::FarPtr before{0x0ABC, 0x0010};
        pc::set_vector(0x23, before);  // what a shell before it had hooked
        pc::run_program(entry);
        EXPECT_EQ(pc::get_vector(0x22), pc::bios_default_vector(0x22));
        EXPECT_EQ(pc::get_vector(0x23), before);
        EXPECT_EQ(pc::get_vector(0x24), pc::bios_default_vector(0x24));
        EXPECT_EQ(pc::get_vector(0x1C), (pc::FarPtr{0x1234, 0x1C}));
    }
}

}  // namespace
