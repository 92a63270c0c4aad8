// The analyzer's start-up seen from outside: the real binary in a temporary folder.
#include <gtest/gtest.h>

#include "analyzer/control/startup.h"
#include "common/config_record.h"
#include "tests/support/run_binary.h"

namespace {

const char kMissing[] =
    "   Configuration file missing.  Please run KELMID.EXE and try again.\r\n\r"
    "   Manca il file di configurazione. Eseguire KELMID.EXE e riprovare.\r\n\r";
const char kCorrupted[] =
    "   Configuration file corrupted  !!! Please run KELMID.EXE and retry. \r\n\r"
    "   File di configurazione errato !!! Eseguire KELMID.EXE e riprovare. \r\n\r";

std::string config_file(uint16_t dma, uint16_t base, uint16_t tc, uint16_t lang, uint16_t irq) {
    ConfigRecord r{kConfigTag, 0, dma, base, tc, lang, irq};
    r.checksum = config_checksum(r);
    uint8_t bytes[kConfigFileBytes];
    encode_config_file(r, bytes);
    return std::string(reinterpret_cast<char*>(bytes), kConfigFileBytes);
}

TEST(VantoriStartup, MissingConfigurationPrintsBothTextsAndExits2) {
    TempDir dir;
    BinaryRun run = run_binary(binary_path("vantori"), dir.path, {"--ignored", "args"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, kMissing);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(dir.exists(kConfigFileName));
}

TEST(VantoriStartup, CorruptedConfigurationsExit4) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string flipped = config_file(1, 0x220, 223, 0, 5);
    flipped[8] ^= 0x01;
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
    const int32_t cases[][2] = {{131, 8000}, {223, 30303}, {234, 45454}, {100, 8000},
                                {0, 8000},   {255, 45454}, {250, 45454}};
    for (const auto& c : cases)
        EXPECT_EQ(derive_sample_rate(c[0]), c[1]) << c[0];
}

}  // namespace
