// CONFIG.OSC: the record the setup program writes and the analyzer reads.
//
// Seven unsigned 16-bit little-endian words; the file holds the record twice (28 bytes).
// Only the first copy is ever checked and used.
#pragma once

#include <cstdint>

struct ConfigRecord {
    uint16_t tag = 0;
    uint16_t checksum = 0;
    uint16_t dma_channel = 0;
    uint16_t io_base = 0;
    uint16_t time_constant = 0;
    uint16_t language = 0;
    uint16_t irq_line = 0;
};

constexpr const char* kConfigFileName = "CONFIG.OSC";
constexpr uint16_t kConfigTag = 3155;  // 0x0C53
constexpr int kConfigRecordBytes = 14;
constexpr int kConfigFileBytes = 28;

// Exclusive or of the six words other than the checksum.
uint16_t config_checksum(const ConfigRecord& record);

// The 28 bytes of the file: the seven words in table order, then the same seven again.
void encode_config_file(const ConfigRecord& record, uint8_t out[kConfigFileBytes]);

enum class ConfigOutcome { missing, corrupted, valid };

// The first record of the file's bytes as read_config takes them: up to 26 bytes (count of
// them), the words beyond a shorter count 0; false when the checksum does not match.
bool decode_config_record(const uint8_t* bytes, int count, ConfigRecord* record);

// Opens CONFIG.OSC by bare name, reads up to 26 bytes into 13 zeroed words and checks the
// first record.  A short file leaves the missing words 0.
ConfigOutcome read_config(ConfigRecord* record);
