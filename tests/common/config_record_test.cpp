// CONFIG.OSC: checksum, the 28-byte image, and read_config's outcomes on files of every
// shape (raw bytes, short files, flipped bits).
#include <gtest/gtest.h>

#include "common/config_record.h"
#include "host/scripted/scripted_host.h"
#include "tests/support/in_temp_folder.h"
#include "tests/support/run_binary.h"

namespace {

// The checksum is the exclusive or of the other six words, so it is computed last, once the rest
// is in place. The default record gives 0x0C53 ^ 0x0001 ^ 0x0220 ^ 0x00DF ^ 0x0000 ^ 0x0005 =
// 0x0EA8.
ConfigRecord make(uint16_t dma, uint16_t base, uint16_t tc, uint16_t lang, uint16_t irq,
                  uint16_t tag = kConfigTag) {
    ConfigRecord r{tag, 0, dma, base, tc, lang, irq};
    r.checksum = config_checksum(r);
    return r;
}

std::string file_of(const ConfigRecord& r) {
    uint8_t bytes[kConfigFileBytes];
    encode_config_file(r, bytes);
    return std::string(reinterpret_cast<char*>(bytes), kConfigFileBytes);
}

TEST(ConfigRecordImage, DefaultRecordHasTheKnownBytesTwice) {
    ConfigRecord r = make(1, 0x220, 223, 0, 5);
    EXPECT_EQ(r.checksum, 0x0EA8);
    std::string once = bytes_of(
        {0x53, 0x0C, 0xA8, 0x0E, 0x01, 0x00, 0x20, 0x02, 0xDF, 0x00, 0x00, 0x00, 0x05, 0x00});
    EXPECT_EQ(file_of(r), once + once);
}

TEST(ConfigRecordImage, ChecksumsWithCarriageReturnAndEndOfFileBytes) {
    // Time constants 133 and 146 are picked for the low byte of their checksums, 0x0D and 0x1A. A
    // text-mode read can swallow or stop at these bytes, so the same two records return in
    // AcceptedFiles as whole files.
    EXPECT_EQ(make(1, 0x220, 133, 0xFFFF, 5).checksum, 0xF10D);
    EXPECT_EQ(make(1, 0x220, 146, 0xFFFF, 5).checksum, 0xF11A);
}

struct ReadConfig : InTempFolder {
    ScriptedHost host;
    void SetUp() override {
        InTempFolder::SetUp();
        scripted_reset(host);
    }
    ConfigOutcome read(const std::string& bytes, ConfigRecord* out) {
        dir.write(kConfigFileName, bytes);
        return read_config(out);
    }
};

TEST_F(ReadConfig, MissingFile) {
    ConfigRecord r;
    EXPECT_EQ(read_config(&r), ConfigOutcome::missing);
}

TEST_F(ReadConfig, AcceptedFiles) {
    struct Case {
        const char* what;
        std::string bytes;
        ConfigRecord expect;
    };
    ConfigRecord cr = make(1, 0x220, 133, 0xFFFF, 5);
    ConfigRecord eof = make(1, 0x220, 146, 0xFFFF, 5);
    // The checksum covers the tag, so a record with a foreign tag is still consistent and must be
    // accepted with that tag handed back.
    ConfigRecord odd_tag = make(3, 0x240, 200, 0, 7, 0xBEEF);
    ConfigRecord def = make(1, 0x220, 223, 0, 5);
    // The empty file passes for the same reason as a good one: its words count as zero, and zero
    // is the right checksum of zeros.
    const Case cases[] = {
        {"carriage return in the checksum", file_of(cr), cr},
        {"end-of-file byte in the checksum", file_of(eof), eof},
        {"any tag", file_of(odd_tag), odd_tag},
        {"one record of 14 bytes", file_of(def).substr(0, 14), def},
        {"empty file", "", ConfigRecord{}},
    };
    for (const Case& c : cases) {
        ConfigRecord r{};
        EXPECT_EQ(read(c.bytes, &r), ConfigOutcome::valid) << c.what;
        EXPECT_EQ(r.tag, c.expect.tag) << c.what;
        EXPECT_EQ(r.dma_channel, c.expect.dma_channel) << c.what;
        EXPECT_EQ(r.io_base, c.expect.io_base) << c.what;
        EXPECT_EQ(r.time_constant, c.expect.time_constant) << c.what;
        EXPECT_EQ(r.language, c.expect.language) << c.what;
        EXPECT_EQ(r.irq_line, c.expect.irq_line) << c.what;
    }
}

// One flipped bit in bytes 0 to 13 changes exactly one bit of the exclusive or over the seven
// words, wherever it falls, the checksum itself included. Flips in bytes 14 to 27 must change
// nothing.
TEST_F(ReadConfig, EveryFlippedBitOfTheFirstRecordCorruptsAndTheSecondCopyIsIgnored) {
    const std::string good = file_of(make(1, 0x220, 223, 0, 5));
    for (int byte = 0; byte < kConfigFileBytes; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string bad = good;
            bad[size_t(byte)] = char(bad[size_t(byte)] ^ (1 << bit));
            ConfigRecord r;
            EXPECT_EQ(read(bad, &r), byte < 14 ? ConfigOutcome::corrupted : ConfigOutcome::valid)
                << "byte " << byte << " bit " << bit;
        }
    }
}

TEST_F(ReadConfig, ShortFileLeavesMissingWordsZero) {
    // Six bytes: tag 0x0007, checksum 0x0007 ^ dma 0x0002.
    ConfigRecord r;
    // The three words present are 7, 5 and 2, and 7 ^ 5 ^ 2 is 0; the words past the end count as
    // zero and leave that sum alone.
    EXPECT_EQ(read(bytes_of({0x07, 0x00, 0x05, 0x00, 0x02, 0x00}), &r), ConfigOutcome::valid);
    EXPECT_EQ(r.dma_channel, 2);
    EXPECT_EQ(r.io_base, 0);
    EXPECT_EQ(r.irq_line, 0);
}

}  // namespace
