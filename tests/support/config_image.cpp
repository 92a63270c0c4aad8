#include "tests/support/config_image.h"

#include "common/config_record.h"

std::string config_file(uint16_t dma, uint16_t irq, uint16_t language) {
    ConfigRecord r{kConfigTag, 0, dma, 0x220, 234, language, irq};
    r.checksum = config_checksum(r);
    uint8_t bytes[kConfigFileBytes];
    encode_config_file(r, bytes);
    return std::string(reinterpret_cast<char*>(bytes), kConfigFileBytes);
}
