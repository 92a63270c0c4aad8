// The machine's records: a power-on brings every device back to its power-on state, and a
// fixed-capacity table that overflows says so on standard error (a debug build stops at
// an assertion instead).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/scripted/scripted_host.h"
#include "pc/internal/chipset.h"
#include "pc/pc.h"
#include "tests/support/run_binary.h"

namespace {

struct Records : ::testing::Test {
    ScriptedHost host;
    void SetUp() override { scripted_reset(host); }
};

TEST_F(Records, PowerOnForgetsWhatTheProgramLeftInTheDevices) {
    pc::outportb(0x3C4, 0x02);  // sequencer index
    pc::outportb(0x3CE, 0x05);  // graphics controller index
    pc::outportb(0x3C7, 0x10);  // DAC in read state
    pc::outportb(0x0B, 0x45);   // DMA channel 1: single, write to memory
    pc::outportb(0x0A, 0x01);   // and unmasked
    pc::outportb(0x21, 0x00);   // every line of the first PIC unmasked
    pc::outportb(0x224, 0x0A);  // mixer: microphone level
    pc::outportb(0x225, 0x07);
    pc::push_key(0x011B);
    ASSERT_NE(pc::dma_write_to_memory(1, 0x55), pc::DmaResult::refused);

    scripted_reset(host);
    EXPECT_EQ(pc::inportb(0x3C4), 0x00);
    EXPECT_EQ(pc::inportb(0x3CE), 0x00);
    EXPECT_EQ(pc::inportb(0x3C7), 0x00);
    EXPECT_EQ(pc::dma_write_to_memory(1, 0x55), pc::DmaResult::refused);
    EXPECT_EQ(pc::inportb(0x21), pc::kPicMasterStartMask);
    pc::outportb(0x224, 0x0A);
    EXPECT_EQ(pc::inportb(0x225), 0x00);
    EXPECT_FALSE(pc::bios_key_waiting());
}

void nothing(void*) {}
void catch_up_nothing(void*, int64_t) {}

// What an overflow leaves on standard error; empty in a debug build, which must stop.
template <class Fill>
std::string overflow_trace(Fill fill) {
#ifdef NDEBUG
    ::testing::internal::CaptureStderr();
    fill();
    return ::testing::internal::GetCapturedStderr();
#else
    EXPECT_DEATH(fill(), "overflowed");
    return "";
#endif
}

TEST_F(Records, FullTablesFailLoudly) {
    int contexts[40];
    std::string handlers = overflow_trace([&] {
        for (int i = 0; i < 32; ++i)
            EXPECT_FALSE(pc::register_handler(nothing, &contexts[i]).is_null()) << i;
        EXPECT_TRUE(pc::register_handler(nothing, &contexts[32]).is_null());
    });
    std::string devices = overflow_trace([&] {
        for (int i = 0; i < 16; ++i)
            pc::add_device(catch_up_nothing, &contexts[i]);
    });
    std::string heap = overflow_trace([&] {
        for (int i = 0; i < 64; ++i)
            EXPECT_FALSE(pc::far_malloc(16).is_null()) << i;
    });
#ifdef NDEBUG
    EXPECT_EQ(handlers, "pc: the table of program handlers is full (32 entries)\n");
    EXPECT_EQ(devices, "pc: the table of devices is full (16 entries)\n");
    EXPECT_EQ(heap, "pc: the table of far heap blocks is full (64 entries)\n");
#endif
}

// Accesses the machine ignores by design: a port nobody claimed, a DSP command the card
// does not know.  Traced only with OSTREVAN_PC_TRACE=1, and never into the port log.
void ignored_accesses() {
    pc::set_port_log(true);
    pc::outportb(0x300, 0x12);
    pc::inportb(0x301);
    pc::outportb(0x22C, 0xE1);
    uint32_t count = 0;
    pc::port_log(&count);
    EXPECT_EQ(count, 3u);
}

TEST_F(Records, IgnoredAccessesAreTracedOnlyWhenAsked) {
    ::testing::internal::CaptureStderr();
    ignored_accesses();
    std::string err = ::testing::internal::GetCapturedStderr();
    if (std::getenv("OSTREVAN_PC_TRACE") != nullptr) {
        std::fputs(err.c_str(), stderr);  // the run below reads it
        return;
    }
    EXPECT_EQ(err, "");
    TempDir dir;
    BinaryRun run = run_binary(binary_path("pc_tests"), dir.path,
                               {"--gtest_filter=Records.IgnoredAccessesAreTracedOnlyWhenAsked"},
                               {"OSTREVAN_PC_TRACE=1"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.err.find("pc: write of 12h to the unclaimed port 0300h\n"
                           "pc: read of the unclaimed port 0301h\n"
                           "pc: sound card: unknown DSP command E1h ignored\n"),
              std::string::npos)
        << run.err;
}

}  // namespace
