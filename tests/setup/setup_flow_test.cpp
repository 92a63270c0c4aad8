// The setup program run whole on the scripted machine: the files it writes, its exit
// statuses, the value fields at their limits, the card probe and the write failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/scripted/scripted_host.h"
#include "pc/pc.h"
#include "setup/setup.h"
#include "setup/setup_state.h"
#include "tests/support/child_process.h"
#include "tests/support/in_temp_folder.h"
#include "tests/support/run_binary.h"

namespace {

// Nanoseconds in a millisecond; the host's clock and key times count in nanoseconds.
constexpr int64_t kMs = 1000000;

// One 14-byte record of little-endian words; CONFIG.OSC holds it twice, 28 bytes. The second word
// is the checksum, the XOR of the other six: 0C53h, 0001h, 0220h, 00DFh, 0000h and 0005h give
// 0EA8h. Byte 4 is the DMA channel, bytes 6 and 7 the I/O base, byte 8 the rate value (DFh = 223),
// bytes 10 and 11 the language and byte 12 the IRQ.
const std::string kEnglishRecord =
    bytes_of({0x53, 0x0C, 0xA8, 0x0E, 0x01, 0x00, 0x20, 0x02, 0xDF, 0x00, 0x00, 0x00, 0x05, 0x00});
// Only the language word differs, FFFFh for 0000h. Under XOR that flips every bit of the checksum,
// from 0EA8h to F157h.
const std::string kItalianRecord =
    bytes_of({0x53, 0x0C, 0x57, 0xF1, 0x01, 0x00, 0x20, 0x02, 0xDF, 0x00, 0xFF, 0xFF, 0x05, 0x00});

// A stand-in DSP for the probe: after a reset pulse on base + 6 its read-data port gives
// 0xAA.
struct FakeDsp {
    uint16_t base = 0;
    bool ready = false;
    bool reset_high = false;
};
// Global because the port callbacks are plain functions and are registered with a null context
// pointer.
FakeDsp g_fake;

uint8_t fake_in(void*, uint16_t port) {
    if (port == g_fake.base + 0x0A)
        return g_fake.ready ? 0xAA : 0x00;
    return 0xFF;
}
// The card becomes ready only on a 0 that directly follows a 1 on the reset port. The test of
// reset_high must come before its update, or the falling edge would be lost.
void fake_out(void*, uint16_t port, uint8_t value) {
    if (port != g_fake.base + 0x06)
        return;
    if (g_fake.reset_high && value == 0)
        g_fake.ready = true;
    g_fake.reset_high = value == 1;
}

// What the screen and cursor look like before the program starts, to see them come back.
void paint_start_screen() {
    // Letters run through the alphabet by cell number, so each cell's expected content can be
    // computed. As 80 % 26 is 2, each row starts two letters after the one above.
    for (int i = 0; i < 2000; ++i)
        pc::mem_write16(0xB8000 + uint32_t(i) * 2, uint16_t(0x0200 | ('a' + i % 26)));
    // The cursor is placed twice, through the console call, which counts from 1, and through the
    // BIOS, which counts from 0. Both mean column 7, row 12, which the BIOS data area holds as
    // 0x0B06.
    pc::con_gotoxy(7, 12);
    pc::Regs r;
    r.ax = 0x0200;
    r.set_dh(11);
    r.set_dl(6);
    pc::int86(0x10, r);
}

bool g_with_fake_card = false;
uint8_t g_start_mode = 3;

// What scripted_run executes as the program. It takes its options from globals, since it has no
// parameters.
void entry() {
    // A test may run the program several times in one process, so the state left by the previous
    // run has to be cleared first.
    setup_state() = SetupState{};
    if (g_start_mode != 3) {
        pc::Regs r;
        r.ax = g_start_mode;
        pc::int86(0x10, r);
    }
    paint_start_screen();
    if (g_with_fake_card) {
        // A fresh device for each run; otherwise ready would still be set from an earlier probe.
        g_fake = FakeDsp{};
        g_fake.base = 0x220;
        pc::claim_ports(0x220, 0x22F, fake_in, fake_out, nullptr);
    }
    kelmid_main();
}

// Fixture that runs the whole program against a list of keys in a temporary folder. Without a card
// by default, a test then checks the exit status, the file, the screen as the run left it, or the
// clock. Screen helpers count columns and rows from 1.
struct SetupRun : InTempFolder {
    ScriptedHost host;
    void SetUp() override {
        InTempFolder::SetUp();
        host.config.sound_card = false;
        // These globals outlive the fixture object, so a test that changes them would otherwise
        // affect the next one.
        g_with_fake_card = false;
        g_start_mode = 3;
    }
    // Keys 100 ms apart from 10 ms on.
    int run(const std::vector<uint16_t>& keys) {
        // The old script is dropped so that run can be called repeatedly. With eight keys the last
        // one comes at 710 ms.
        host.keys.clear();
        int64_t t = 10 * kMs;
        for (uint16_t k : keys) {
            host.keys.push_back({t, k});
            t += 100 * kMs;
        }
        return scripted_run(host, entry);
    }
    std::string row(int r) const { return text_screen_row(r - 1); }
    uint16_t cell(int column, int r) const {
        return pc::mem_read16(0xB8000 + uint32_t((r - 1) * 160 + (column - 1) * 2));
    }
    std::string field(int column, int r, int n) const { return row(r).substr(column - 1, n); }
    // The first ten characters of a row of the start screen.
    static std::string start_row(int r) {
        std::string s;
        for (int i = 0; i < 10; ++i)
            s.push_back(char('a' + ((r - 1) * 80 + i) % 26));
        return s;
    }
};

std::vector<uint16_t> repeat(uint16_t key, int n) {
    return std::vector<uint16_t>(size_t(n), key);
}

std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Title, introduction, language, DMA, IRQ, I/O base, rate, confirmation.
const std::vector<uint16_t> kEnterThrough = repeat(kKeyEnter, 8);

TEST_F(SetupRun, EnterThroughEveryStepWritesTheDefaultsAndEndsWithStatusOne) {
    dir.write("CONFIG.OSC", std::string(100, 'x'));  // an existing file is replaced
    // A key other than ENTER and ESC changes nothing at the confirmation.
    std::vector<uint16_t> keys = repeat(kKeyEnter, 7) + std::vector<uint16_t>{0x1E61, kKeyEnter};
    EXPECT_EQ(run(keys), 1);
    EXPECT_EQ(dir.read("CONFIG.OSC"), kEnglishRecord + kEnglishRecord);
    EXPECT_EQ(setup_state().checksum, 0x0EA8);
    // Start screen and cursor are back.
    EXPECT_EQ(row(1).substr(0, 5), "abcde");
    EXPECT_EQ(cell(1, 10), 0x0200 | ('a' + (9 * 80) % 26));
    EXPECT_EQ(pc::mem_read16(pc::kBdaCursorPos), 0x0B06);
    // The program has to end by itself, not because it was still waiting for a key.
    EXPECT_FALSE(host.script_ended);
    EXPECT_EQ(host.stdout_bytes, "");
}

TEST_F(SetupRun, SaveEndsAfterTheQuitPause) {
    EXPECT_EQ(run(kEnterThrough), 1);
    int64_t last_key = host.keys.back().at_ns;
    // The lower bound proves the pause takes place, and the upper one that nothing else delays the
    // exit.
    EXPECT_GE(pc::now_ns() - last_key, 700 * kMs);
    EXPECT_LT(pc::now_ns() - last_key, 800 * kMs);
}

TEST_F(SetupRun, ItalianPathWritesLanguageFFFF) {
    // The first two keys pass the title and the introduction; SPACE then switches the language and
    // ENTER accepts it. Five more ENTERs cover DMA, IRQ, base, rate and confirmation.
    std::vector<uint16_t> keys = {kKeyEnter, kKeyEnter, kKeySpace, kKeyEnter};
    EXPECT_EQ(run(keys + repeat(kKeyEnter, 5)), 1);
    EXPECT_EQ(dir.read("CONFIG.OSC"), kItalianRecord + kItalianRecord);
}

TEST_F(SetupRun, ItalianWindowsAfterItalianIsChosen) {
    std::vector<uint16_t> keys = {kKeyEnter, kKeyEnter, kKeySpace, kKeyEnter};
    EXPECT_EQ(run(keys), kScriptEnded);
    EXPECT_EQ(field(4, 12, 20), "Scegli il canale DMA");
    // Four more ENTERs pass DMA, IRQ, base and rate, so this second run stops at the confirmation
    // with all the windows still on the screen.
    keys = keys + repeat(kKeyEnter, 4);
    EXPECT_EQ(run(keys), kScriptEnded);
    EXPECT_EQ(field(4, 16, 13), "Scegli l' IRQ");
    EXPECT_EQ(field(4, 20, 72),
              "Scegli il porto di I/O ( BASE ADDRESS) (F1 per l' AUTODETECTION): 0220 h");
    EXPECT_EQ(field(4, 24, 10), "Scegliere ");
    EXPECT_EQ(field(21, 10, 16), "Setup Completo !");
    EXPECT_EQ(field(7, 2, 20), "  This program will ");  // the introduction stays English
}

TEST_F(SetupRun, SpaceTwiceIsEnglishAgain) {
    std::vector<uint16_t> keys = {kKeyEnter, kKeyEnter, kKeySpace, kKeySpace, kKeyEnter};
    EXPECT_EQ(run(keys + repeat(kKeyEnter, 5)), 1);
    EXPECT_EQ(dir.read("CONFIG.OSC"), kEnglishRecord + kEnglishRecord);
}

TEST_F(SetupRun, TwoRestartsThenEnterWriteTheLastPassOnly) {
    // First pass: Italian, DMA 3; second: IRQ 7, base 230h; each ESC at the confirmation.
    std::vector<uint16_t> first = {kKeyEnter, kKeySpace, kKeyEnter, kKeyUp,    kKeyUp,
                                   kKeyEnter, kKeyEnter, kKeyEnter, kKeyEnter, kKeyEsc};
    std::vector<uint16_t> second = {kKeyEnter, kKeyEnter, kKeyEnter, kKeyUp,    kKeyUp, kKeyEnter,
                                    kKeyUp,    kKeyEnter, kKeyDown,  kKeyEnter, kKeyEsc};
    std::vector<uint16_t> keys = std::vector<uint16_t>{kKeyEnter} + first + second;
    // The third pass accepts everything unchanged and still gives the default record, so a restart
    // must reset language, DMA, IRQ, base and rate to their defaults.
    EXPECT_EQ(run(keys + repeat(kKeyEnter, 7)), 1);
    EXPECT_EQ(dir.read("CONFIG.OSC"), kEnglishRecord + kEnglishRecord);
}

TEST_F(SetupRun, EscAtTheConfirmationRestoresTheStartScreenAndShowsTheIntroduction) {
    EXPECT_EQ(run(repeat(kKeyEnter, 7) + std::vector<uint16_t>{kKeyEsc}), kScriptEnded);
    EXPECT_FALSE(dir.exists("CONFIG.OSC"));
    EXPECT_EQ(field(7, 2, 20), "  This program will ");
    EXPECT_EQ(row(8).substr(0, 10), start_row(8)) << "language window gone";
    EXPECT_EQ(cell(30, 10), 0x0200 | ('a' + (9 * 80 + 29) % 26));  // title not shown again
}

TEST_F(SetupRun, EscAtTheTitleGoesOn) {
    // At the title ESC counts as any other key; the next window offers the exit.
    EXPECT_EQ(run({kKeyEsc}), kScriptEnded);
    EXPECT_EQ(field(22, 4, 42), "Press ESC to exit now, any key to go on...");
    EXPECT_EQ(cell(22, 8), 0x0200 | ('a' + (7 * 80 + 21) % 26)) << "title window gone";
}

TEST_F(SetupRun, EscAtTheIntroductionQuitsAfterThePause) {
    EXPECT_EQ(run({kKeyEnter, kKeyEsc}), 1);
    EXPECT_GE(pc::now_ns() - host.keys.back().at_ns, 700 * kMs);
    EXPECT_FALSE(dir.exists("CONFIG.OSC"));
    EXPECT_EQ(row(4).substr(0, 10), start_row(4));
    EXPECT_EQ(pc::mem_read16(pc::kBdaCursorPos), 0x0B06);
}

TEST_F(SetupRun, EscInEveryPickerQuits) {
    // The step is the number of ENTERs before ESC: 2 stops in the language picker, 3 in DMA, 4 in
    // IRQ, 5 in the I/O base and 6 in the rate.
    for (int step = 2; step <= 6; ++step) {
        EXPECT_EQ(run(repeat(kKeyEnter, step) + std::vector<uint16_t>{kKeyEsc}), 1) << step;
        EXPECT_FALSE(dir.exists("CONFIG.OSC"));
    }
}

TEST_F(SetupRun, NumberedPickersStopAtTheirLimits) {
    std::vector<uint16_t> keys = {kKeyEnter, kKeyEnter, kKeyEnter};
    // Six presses are more than either range holds, so DMA must stop at 4 and IRQ at 3 without
    // wrapping round.
    keys = keys + repeat(kKeyUp, 6) + std::vector<uint16_t>{kKeyEnter} + repeat(kKeyDown, 6);
    EXPECT_EQ(run(keys), kScriptEnded);
    EXPECT_EQ(field(68, 12, 3), " 4 ");
    EXPECT_EQ(field(68, 16, 3), " 3 ");
    EXPECT_EQ(cell(69, 12), 0x0E34);

    keys = {kKeyEnter, kKeyEnter, kKeyEnter};
    // The opposite ends: DMA starts at its minimum of 1, and five UPs on IRQ 5 stop at 7. The four
    // ENTERs accept IRQ, base and rate and then confirm.
    keys = keys + repeat(kKeyDown, 3) + std::vector<uint16_t>{kKeyEnter} + repeat(kKeyUp, 5) +
           repeat(kKeyEnter, 4);
    EXPECT_EQ(run(keys), 1);
    std::string file = dir.read("CONFIG.OSC");
    ASSERT_EQ(file.size(), 28u);
    EXPECT_EQ(file[4], 1);   // DMA stays 1
    EXPECT_EQ(file[12], 7);  // IRQ stops at 7
}

TEST_F(SetupRun, IoBasePickerLimitsAndHexLetters) {
    std::vector<uint16_t> to_base = repeat(kKeyEnter, 5);
    // Each press moves the base by 10h, so eight from 220h give 2A0h, which also checks the hex
    // letter. The maximum, 2D0h, is reached after eleven, and the minimum, 200h, after two DOWNs.
    EXPECT_EQ(run(to_base + repeat(kKeyUp, 8)), kScriptEnded);
    EXPECT_EQ(field(70, 20, 5), "02A0h");
    EXPECT_EQ(run(to_base + repeat(kKeyUp, 20)), kScriptEnded);
    EXPECT_EQ(field(70, 20, 5), "02D0h");
    EXPECT_EQ(run(to_base + repeat(kKeyDown, 5)), kScriptEnded);
    EXPECT_EQ(field(70, 20, 5), "0200h");
    EXPECT_EQ(run(to_base + repeat(kKeyUp, 20) + repeat(kKeyEnter, 3)), 1);
    std::string file = dir.read("CONFIG.OSC");
    ASSERT_EQ(file.size(), 28u);
    // The casts keep a byte such as D0h from being sign-extended where char is signed.
    EXPECT_EQ(uint8_t(file[6]) | uint8_t(file[7]) << 8, 0x2D0);
}

TEST_F(SetupRun, RateFieldAlwaysShowsFiveDigits) {
    // The field shows 1000000 / (256 - value), cut to a whole number. The start value 223 gives
    // 1000000 / 33 = 30303. The floor 131 gives 8000, shown with a leading zero, and the ceiling
    // 234 gives 1000000 / 22 = 45454. Values 155 and 156 give 9900 and 10000, the step from four
    // digits to five.
    struct Case {
        int ups, downs;
        const char* field;
    } cases[] = {
        {0, 0, "30303"},   {0, 92, "08000"},  {0, 200, "08000"}, {1, 92, "08064"},
        {24, 92, "09900"}, {25, 92, "10000"}, {11, 0, "45454"},  {30, 0, "45454"},
    };
    for (const Case& c : cases) {
        // Downs first, then ups: the start value 223 goes down to its floor and back up.
        EXPECT_EQ(run(repeat(kKeyEnter, 6) + repeat(kKeyDown, c.downs) + repeat(kKeyUp, c.ups)),
                  kScriptEnded);
        EXPECT_EQ(field(51, 24, 5), c.field) << c.ups << " up, " << c.downs << " down";
        EXPECT_EQ(cell(51, 24) & 0xFF00, 0x0E00);
    }
    // The file stores the value itself, 223 - 92 = 131, and not the rate in hertz.
    EXPECT_EQ(run(repeat(kKeyEnter, 6) + repeat(kKeyDown, 92) + repeat(kKeyEnter, 2)), 1);
    EXPECT_EQ(dir.read("CONFIG.OSC")[8], char(131));
}

TEST_F(SetupRun, DetectionWithoutACardProbesEveryBaseAndKeepsTheValue) {
    host.keys.clear();
    // UP first moves the base to 230h, so the check can tell a kept value from a return to the
    // default 220h.
    std::vector<uint16_t> keys = repeat(kKeyEnter, 5) + std::vector<uint16_t>{kKeyUp, kKeyF1};
    pc::set_port_log(false);
    EXPECT_EQ(run(keys), kScriptEnded);
    EXPECT_EQ(field(4, 20, 71),
              "Sound Blaster not found. Please set the I/O address manually  :   0230h");
    EXPECT_EQ(cell(4, 20), 0x1F53);
}

// The probe's port sequence, on a machine without a card: for each of the 13 bases a reset
// pulse of 16 ms and then 640 reads of the read-data port.
uint16_t g_probe_entry_result = 0;
void probe_entry() {
    pc::set_port_log(true);
    DetectionResult r = detect_sound_blaster();
    g_probe_entry_result = r.found ? r.base : 0xFFFF;
    pc::dos_exit(0);
}

TEST(Detection, PortSequenceWithoutACard) {
    ScriptedHost host;
    host.config.sound_card = false;
    EXPECT_EQ(scripted_run(host, probe_entry), 0);
    EXPECT_EQ(g_probe_entry_result, 0xFFFF);
    uint32_t count = 0;
    const pc::PortLogEntry* log = pc::port_log(&count);
    // Per base there are 2 writes and 640 reads, 642 entries, so 13 bases give 8346.
    ASSERT_EQ(count, 13u * 642u);
    for (int i = 0; i < 13; ++i) {
        // The bases go up from 200h to 2C0h in steps of 10h, and each one owns a block of 642 log
        // entries.
        uint16_t base = uint16_t(0x200 + 16 * i);
        const pc::PortLogEntry* e = log + i * 642;
        EXPECT_EQ(e[0].direction, 'O');
        EXPECT_EQ(e[0].port, base + 6);
        EXPECT_EQ(e[0].value, 1);
        EXPECT_EQ(e[1].direction, 'O');
        EXPECT_EQ(e[1].port, base + 6);
        EXPECT_EQ(e[1].value, 0);
        EXPECT_GE(e[1].time_ns - e[0].time_ns, 16 * kMs);
        for (int n = 0; n < 640; ++n) {
            ASSERT_EQ(e[2 + n].direction, 'I');
            ASSERT_EQ(e[2 + n].port, base + 0x0A);
        }
    }
}

TEST_F(SetupRun, DetectionFindsTheStandInCardAndEndsTheStep) {
    g_with_fake_card = true;
    // DOWN moves the base to 210h, so the 220h saved at the end can only come from the detection.
    std::vector<uint16_t> keys = repeat(kKeyEnter, 5) + std::vector<uint16_t>{kKeyDown, kKeyF1};
    EXPECT_EQ(run(keys), kScriptEnded);  // waits in the rate step: no ENTER needed
    EXPECT_EQ(row(20).substr(3, 74),
              "             Sound Blaster found at I/O base address 0220h                ");
    // Attribute 9Eh is yellow on blue with the blink bit set.
    EXPECT_EQ(cell(4, 20), 0x9E20);
    EXPECT_EQ(field(51, 24, 5), "30303");
    // The found line stays 1.8 s before the next step is drawn.
    EXPECT_GE(pc::now_ns() - host.keys.back().at_ns, 1800 * kMs);
    // Two ENTERs are enough, for the rate and the confirmation, because the detection has already
    // closed the base step.
    EXPECT_EQ(run(keys + repeat(kKeyEnter, 2)), 1);
    EXPECT_EQ(dir.read("CONFIG.OSC"), kEnglishRecord + kEnglishRecord);
}

TEST_F(SetupRun, DetectionWithTheMachinesCard) {
    host.config.sound_card = true;
    std::vector<uint16_t> keys = repeat(kKeyEnter, 5) + std::vector<uint16_t>{kKeyUp, kKeyF1};
    EXPECT_EQ(run(keys), kScriptEnded);
    // Whether the emulated card answers depends on the host, so a failed detection skips the test
    // and does not fail it.
    if (row(20).find("not found") != std::string::npos)
        GTEST_SKIP() << "this machine has no card that answers at 220h yet";
    EXPECT_EQ(row(20).substr(3, 58), "             Sound Blaster found at I/O base address 0220h");
    EXPECT_EQ(run(keys + repeat(kKeyEnter, 2)), 1);
    EXPECT_EQ(dir.read("CONFIG.OSC"), kEnglishRecord + kEnglishRecord);
}

TEST_F(SetupRun, CreateRefusedBringsTheErrorWindowUntilEsc) {
    // A folder with the file's name makes the create call fail, which is the case the program lets
    // the user retry.
    std::filesystem::create_directory(dir.file("CONFIG.OSC"));  // refused even for root
    EXPECT_EQ(run(kEnterThrough), kScriptEnded);
    EXPECT_EQ(field(30, 16, 20), "DISK WRITE ERROR !!!");
    EXPECT_EQ(cell(30, 16), 0xCF44);
    EXPECT_EQ(field(13, 17, 53), "I can' t write to the disk. Please be sure that there");
    EXPECT_EQ(field(32, 19, 35), " ENTER to Retry,   ESC to abort... ");
    EXPECT_EQ(cell(32, 19), 0x4E20);
    // Other keys do nothing, ENTER retries (and fails again), ESC ends with status 1.
    EXPECT_EQ(run(kEnterThrough + std::vector<uint16_t>{0x1E61, kKeyEnter, kKeyEsc}), 1);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("CONFIG.OSC")));
    EXPECT_EQ(host.stdout_bytes, "");
}

TEST_F(SetupRun, ItalianErrorWindow) {
    std::filesystem::create_directory(dir.file("CONFIG.OSC"));
    std::vector<uint16_t> keys = {kKeyEnter, kKeyEnter, kKeySpace, kKeyEnter};
    EXPECT_EQ(run(keys + repeat(kKeyEnter, 5)), kScriptEnded);
    EXPECT_EQ(field(13, 17, 55), "Impossibile scrivere sul disco. Assicurasrsi che vi sia");
    EXPECT_EQ(field(28, 19, 40), " ENTER per riprovare, ESC per uscire... ");
}

// A record written short (a full disk, a file-size limit) ends the program at once with
// error 101, and the old CONFIG.OSC stays as it was, byte for byte.
TEST_F(SetupRun, FullDiskEndsWithRunTimeError101AndKeepsTheOldFile) {
    const std::string old = kItalianRecord + kItalianRecord;
    // Each fault gets its own folder and child process, because the changed working folder and the
    // file-size limit apply to a whole process. The child returns 0 on success, and 1 to 6 tell
    // which check failed.
    for (const char* fault : {"file-size limit", "full disk"}) {
        std::string folder = dir.file(fault);
        std::filesystem::create_directory(folder);
        int result = in_child([&] {
            if (std::string(fault) == "full disk") {
                if (!small_disk_at(folder, 4096))
                    return kChildCannot;
            } else if (chdir(folder.c_str()) != 0) {
                return 1;
            }
            {
                // The inner block closes the stream, so the old content is written out before the
                // program starts.
                std::ofstream f("CONFIG.OSC", std::ios::binary);
                f << old;  // on the small disk: its only page
            }
            // The limit comes after the old file is written, since with a limit of 0 that write
            // would fail as well.
            if (std::string(fault) == "file-size limit")
                limit_file_size(0);
            if (run(kEnterThrough) != 101)
                return 2;
            if (host.stdout_bytes != "Run-time error 101 at 0600:0214: CONFIG.OSC not written.\r\n")
                return 3;
            // No window closes and the start screen is not restored.
            if (field(21, 10, 16) != "Setup Complete !")
                return 4;
            std::ifstream f("CONFIG.OSC", std::ios::binary);
            std::string kept((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            if (kept != old)
                return 5;
            // Nothing may be left under the name .CONFIG.OSC after the failed write.
            return names_in(".", ".CONFIG.OSC").empty() ? 0 : 6;
        });
        // Where the small disk cannot be set up, only that case is passed over; the file-size case
        // is still checked.
        if (result == kChildCannot) {
            std::fprintf(stderr, "no mount namespace here for a small disk\n");
            continue;
        }
        EXPECT_EQ(result, 0) << fault;
    }
}

TEST_F(SetupRun, StartedInAGraphicsModeSwitchesToColourText) {
    // Mode 12h is a graphics mode, so the program has to set mode 3 before it draws. Mode 7 is
    // already a text mode and must be left alone. With no keys the run stops at the title, where
    // the mode can be read.
    g_start_mode = 0x12;
    EXPECT_EQ(run({}), kScriptEnded);
    EXPECT_EQ(pc::mem_read8(pc::kBdaVideoMode), 3);
    g_start_mode = 7;
    EXPECT_EQ(run({}), kScriptEnded);
    EXPECT_EQ(pc::mem_read8(pc::kBdaVideoMode), 7);
}

}  // namespace
