// The analyzer's start-up seen from outside: the real binary in a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "analyzer/control/startup.h"
#include "common/config_record.h"
#include "host/scripted/scripted_host.h"
#include "tests/support/in_temp_folder.h"
#include "tests/support/run_binary.h"
#include "tests/support/special_files.h"

namespace {

// The output is compared byte for byte, so the leading blanks and the unusual line end, carriage
// return, line feed, carriage return, belong to the expected text.
const char kMissing[] =
    "   Configuration file missing.  Please run KELMID.EXE and try again.\r\n\r"
    "   Manca il file di configurazione. Eseguire KELMID.EXE e riprovare.\r\n\r";
const char kCorrupted[] =
    "   Configuration file corrupted  !!! Please run KELMID.EXE and retry. \r\n\r"
    "   File di configurazione errato !!! Eseguire KELMID.EXE e riprovare. \r\n\r";

// Builds a file whose checksum is right whatever the values, so a test can offer a faulty time
// constant without tripping the checksum. The result holds two copies of 14 bytes, and substr(0,
// 14) is exactly one record.
std::string config_file(uint16_t dma, uint16_t base, uint16_t tc, uint16_t lang, uint16_t irq) {
    ConfigRecord r{kConfigTag, 0, dma, base, tc, lang, irq};
    r.checksum = config_checksum(r);
    uint8_t bytes[kConfigFileBytes];
    encode_config_file(r, bytes);
    return std::string(reinterpret_cast<char*>(bytes), kConfigFileBytes);
}

TEST(VantoriStartup, MissingConfigurationPrintsBothTextsAndExits2) {
    TempDir dir;
    BinaryRun run = run_binary(binary_path("vantori"), dir.path);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, kMissing);
    EXPECT_EQ(run.out, "");
    // The program must not leave a configuration file behind when it found none.
    EXPECT_FALSE(dir.exists(kConfigFileName));
}

TEST(VantoriStartup, CorruptedConfigurationsExit4) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string flipped = config_file(1, 0x220, 223, 0, 5);
    // Byte 8 is the low byte of the time constant, after tag, checksum, DMA and base of two bytes
    // apiece. 223 becomes 222, a usable value, so it is the checksum that gives the change away.
    flipped[8] ^= 0x01;
    // The last three files have a correct checksum and are refused for the time constant alone:
    // the rate is derived from 256 minus that value, which at 256 is already zero.
    const Case cases[] = {
        {"one flipped bit", flipped},
        {"time constant 256", config_file(1, 0x220, 256, 0, 5)},
        {"time constant 300", config_file(1, 0x220, 300, 0, 5)},
        {"time constant 0xFFFF", config_file(1, 0x220, 0xFFFF, 0, 5)},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write(kConfigFileName, c.bytes);
        BinaryRun run = run_binary(binary_path("vantori"), dir.path);
        EXPECT_EQ(run.status, 4) << c.what;
        EXPECT_EQ(run.err, kCorrupted) << c.what;
        EXPECT_EQ(run.out, "") << c.what;
    }
}

TEST(SampleRate, DerivedAndClamped) {
    // The rate is 1000000 / (256 - time constant) in whole numbers, held between 8000 and 45454.
    // 131 gives 1000000 / 125 = 8000 and 234 gives 1000000 / 22 = 45454, the two ends. 100 would
    // give 6410 and is raised to 8000; 250 would give 166666 and is lowered to 45454.
    const int32_t cases[][2] = {{131, 8000}, {223, 30303}, {234, 45454}, {100, 8000},
                                {0, 8000},   {255, 45454}, {250, 45454}};
    for (const auto& c : cases)
        EXPECT_EQ(derive_sample_rate(c[0]), c[1]) << c[0];
}

// Configurations that pass the check go on to the card bring-up: without a display the
// analyzer says so and ends with status 1; with I/O base 0 (the empty file) no card answers.
TEST(VantoriStartup, AcceptedConfigurationsGoOnToTheCard) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string out;
    };
    const std::string no_card = "Unable to initialize sound card !!!\r\n\r";
    // Status 1 is common to these cases, so the output tells them apart: a non-empty text means
    // that no card answered, an empty one that the program got as far as the display. Time
    // constant 100 is accepted here because its rate is clamped rather than refused.
    const Case cases[] = {
        {"checksum with a carriage return", config_file(1, 0x220, 133, 0xFFFF, 5), ""},
        {"checksum with an end-of-file byte", config_file(1, 0x220, 146, 0xFFFF, 5), ""},
        {"one record of 14 bytes", config_file(1, 0x220, 223, 0, 5).substr(0, 14), ""},
        {"second copy changed", config_file(1, 0x220, 223, 0, 5).substr(0, 14) + "garbage!garbag",
         ""},
        {"time constant 100", config_file(1, 0x220, 100, 0, 5), ""},
        {"empty file", "", no_card},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write(kConfigFileName, c.bytes);
        // The three names are variables through which a desktop session makes its display known.
        // The test relies on the analyzer finding none, also on a machine that has one.
        BinaryRun run = run_binary(binary_path("vantori"), dir.path, {},
                                   {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.out, c.out) << c.what;
        if (c.out.empty()) {
            EXPECT_NE(run.err.find("no display"), std::string::npos) << c.what << ": " << run.err;
        }
    }
}

// A folder, FIFO, device or socket named CONFIG.OSC is a file that cannot be opened: the
// missing texts and status 2 (a device is no all-zero record that blames the card).  One
// named as the help page is a missing page: start-up goes on, here to the missing display.
// Nothing waits on a FIFO.
TEST(VantoriStartup, ANameThatIsNoFileIsAMissingFile) {
    for (const std::string& kind : special_file_kinds()) {
        TempDir dir;
        bool link = false;
        // An ordinary open of a FIFO for reading waits until a writer appears, and this test
        // starts none, so a program that opened it that way would hang here.
        ASSERT_TRUE(make_special_file(kind, dir.file(kConfigFileName), &link)) << kind;
        BinaryRun run = run_binary(binary_path("vantori"), dir.path, {}, {}, 10);
        EXPECT_EQ(run.status, 2) << kind;
        EXPECT_EQ(run.err, kMissing) << kind;
        EXPECT_EQ(run.out, "") << kind;

        TempDir help;
        // Language 0 selects hlp_eng.dat, the name the special file takes next; with another
        // language the program would not meet it.
        help.write(kConfigFileName, config_file(1, 0x220, 223, 0, 5));
        ASSERT_TRUE(make_special_file(kind, help.file("hlp_eng.dat"), &link)) << kind;
        run = run_binary(binary_path("vantori"), help.path, {},
                         {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, 10);
        EXPECT_EQ(run.status, 1) << kind;
        EXPECT_EQ(run.out, "") << kind;
        EXPECT_NE(run.err.find("no display"), std::string::npos) << kind << ": " << run.err;
    }
}

// These tests call startup_configure within the test process instead of starting the binary, so
// they can look into the state. That state is shared by the whole process and is therefore cleared
// before a test.
struct HelpPage : InTempFolder {
    ScriptedHost host;
    AnalyzerState& s = analyzer_state();
    void SetUp() override {
        InTempFolder::SetUp();
        scripted_reset(host);
        s = AnalyzerState{};
    }
};

TEST_F(HelpPage, ChosenByLanguageAndLoadedAsRawBytes) {
    dir.write("hlp_eng.dat", std::string(kHelpPageBytes, 'E'));
    // The length is given explicitly, and the four bytes include 0x0D and 0x1A, which a text-mode
    // read could drop or take for the end of the file.
    std::string italian = std::string("I\x0d\x1aI", 4);
    dir.write("hlp_ita.dat", italian);  // short: the rest of the page stays zero
    const struct {
        // Language 0 selects the English page; 1 and 0xFFFF both lead to the Italian one.
        uint16_t language;
        char first;
    } cases[] = {{0, 'E'}, {1, 'I'}, {0xFFFF, 'I'}};
    for (const auto& c : cases) {
        dir.write(kConfigFileName, config_file(1, 0x220, 223, c.language, 5));
        // The English case fills the whole page with E. Without clearing it here, those bytes
        // could still stand behind the four bytes of the Italian file, where zeros are expected.
        s = AnalyzerState{};
        startup_configure(s);
        EXPECT_EQ(s.help_missing, 0);
        EXPECT_EQ(char(s.help_page[0]), c.first) << c.language;
        if (c.first == 'I') {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(s.help_page), 4), italian);
            for (int i = 4; i < kHelpPageBytes; ++i)
                ASSERT_EQ(s.help_page[i], 0) << i;
        } else {
            // The last byte proves that the page was read to its full length.
            EXPECT_EQ(s.help_page[kHelpPageBytes - 1], 'E');
        }
        EXPECT_EQ(s.sample_rate, 30303);
    }
    EXPECT_EQ(host.stdout_bytes + host.stderr_bytes, "");
}

TEST_F(HelpPage, ANameThatIsNoFileIsAMissingPage) {
    // The alarm's default action ends the process, which turns an endless wait into a visible
    // failure.
    alarm(20);  // a read that waits on the FIFO ends the test program here
    dir.write(kConfigFileName, config_file(1, 0x220, 223, 0xFFFF, 5));
    for (const std::string& kind : special_file_kinds()) {
        bool link = false;
        ASSERT_TRUE(make_special_file(kind, "hlp_ita.dat", &link)) << kind;
        s = AnalyzerState{};
        startup_configure(s);
        EXPECT_EQ(s.help_missing, 1) << kind;
        // The page has to stay zero as well, so that nothing read from a device ends up in it.
        for (int i = 0; i < kHelpPageBytes; ++i)
            ASSERT_EQ(s.help_page[i], 0) << kind << ' ' << i;
        // The name has to be free again before the next kind of special file can be made under it.
        std::filesystem::remove("hlp_ita.dat");
    }
    EXPECT_EQ(host.stdout_bytes + host.stderr_bytes, "");
    // Cancels the alarm; left pending, it would end the process during some later test.
    alarm(0);
}

TEST_F(HelpPage, MissingFileIsSilent) {
    dir.write(kConfigFileName, config_file(1, 0x220, 131, 0, 5));
    startup_configure(s);
    // A page that is not there is only noted in help_missing. Configuration still goes on to the
    // rate, here 1000000 / (256 - 131) = 8000.
    EXPECT_EQ(s.help_missing, 1);
    EXPECT_EQ(s.sample_rate, 8000);
    EXPECT_EQ(host.stdout_bytes + host.stderr_bytes, "");
}

}  // namespace
