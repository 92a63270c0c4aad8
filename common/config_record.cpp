// CONFIG.OSC: the checksum, the 28-byte image and the reader of the first record.
#include "common/config_record.h"

#include "pc/pc.h"

uint16_t config_checksum(const ConfigRecord& r) {
    return uint16_t(r.tag ^ r.dma_channel ^ r.io_base ^ r.time_constant ^ r.language ^ r.irq_line);
}

void encode_config_file(const ConfigRecord& r, uint8_t out[kConfigFileBytes]) {
    const uint16_t words[7] = {r.tag,           r.checksum, r.dma_channel, r.io_base,
                               r.time_constant, r.language, r.irq_line};
    for (int copy = 0; copy < 2; ++copy) {
        for (int i = 0; i < 7; ++i) {
            out[copy * kConfigRecordBytes + i * 2] = uint8_t(words[i]);
            out[copy * kConfigRecordBytes + i * 2 + 1] = uint8_t(words[i] >> 8);
        }
    }
}

bool decode_config_record(const uint8_t* bytes, int count, ConfigRecord* record) {
    uint16_t w[13] = {};
    for (int i = 0; i < 26 && i < count; ++i)
        w[i / 2] = uint16_t(w[i / 2] | (bytes[i] << (i % 2 == 0 ? 0 : 8)));
    if (uint16_t(w[0] ^ w[2] ^ w[3] ^ w[4] ^ w[5] ^ w[6]) != w[1])
        return false;
    *record = ConfigRecord{w[0], w[1], w[2], w[3], w[4], w[5], w[6]};
    return true;
}

ConfigOutcome read_config(ConfigRecord* record) {
    int handle = pc::dos_open(kConfigFileName, 0);
    if (handle < 0)
        return ConfigOutcome::missing;
    uint8_t bytes[26] = {};
    pc::dos_read(handle, bytes, sizeof bytes);  // the count is not needed: unread words stay 0
    pc::dos_close(handle);
    return decode_config_record(bytes, sizeof bytes, record) ? ConfigOutcome::valid
                                                             : ConfigOutcome::corrupted;
}
