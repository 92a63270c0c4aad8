#include "host/core/machine_options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/config_record.h"

namespace {

struct WholeOption {
    const char* name;
    int low;
    int high;
};

constexpr WholeOption kNoCard{"OSTREVAN_PC_NO_CARD", 0, 1};
constexpr WholeOption kDspNoise{"OSTREVAN_PC_DSP_NOISE", 0, 255};

// The option's value: unset (or empty) leaves *value; false when the text is anything but
// decimal digits of a number in the option's range.
bool read_whole(const char* (*lookup)(const char*), const char* program_name,
                const WholeOption& option, int* value, std::string* error) {
    const char* text = lookup(option.name);
    if (text == nullptr || text[0] == 0)
        return true;
    long n = 0;
    bool ok = true;
    for (const char* p = text; *p != 0 && ok; ++p) {
        ok = *p >= '0' && *p <= '9';
        n = n * 10 + (*p - '0');
        ok = ok && n <= option.high;
    }
    if (ok && n >= option.low) {
        *value = int(n);
        return true;
    }
    *error = std::string(program_name) + ": the test option " + option.name +
             " must be a whole number from " + std::to_string(option.low) + " to " +
             std::to_string(option.high) + ", not \"" + text + "\"";
    return false;
}

}  // namespace

bool machine_config_from(const char* (*lookup)(const char* name), const char* program_name,
                         pc::MachineConfig* config, std::string* error) {
    pc::MachineConfig c = *config;
    int no_card = c.sound_card ? 0 : 1;
    if (!read_whole(lookup, program_name, kNoCard, &no_card, error) ||
        !read_whole(lookup, program_name, kDspNoise, &c.dsp_bytes_before_ready, error))
        return false;
    c.sound_card = no_card == 0;
    *config = c;
    return true;
}

void card_wiring_from_config_file(pc::MachineConfig* config) {
    const int fd = ::open(kConfigFileName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    uint8_t bytes[26];
    int count = 0;
    while (regular && count < int(sizeof bytes)) {
        const ssize_t n = ::read(fd, bytes + count, sizeof bytes - size_t(count));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        count += int(n);
    }
    ::close(fd);
    ConfigRecord record;
    if (!regular || !decode_config_record(bytes, count, &record) || record.dma_channel > 3 ||
        record.irq_line > 7)
        return;
    config->card_dma_channel = record.dma_channel;
    config->card_irq_line = record.irq_line;
}

bool machine_config_from_environment(const char* program_name, pc::MachineConfig* config) {
    std::string error;
    auto lookup = [](const char* name) -> const char* { return std::getenv(name); };
    if (machine_config_from(lookup, program_name, config, &error))
        return true;
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
}
