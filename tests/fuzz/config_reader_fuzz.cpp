// The configuration reader against any CONFIG.OSC: the bytes are written as the file in a
// folder of its own and read through the emulated DOS, as the analyzer reads it.  Holds: the
// file is never missing, it is valid exactly when the first record's checksum matches, and a
// valid record is the first 14 bytes (zeros after a short file), which the setup program's
// encoder writes back byte for byte.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/config_record.h"
#include "host/scripted/scripted_host.h"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

std::string g_folder;

void remove_folder() {
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/ostrevan-fuzz-XXXXXX";
    check(mkdtemp(pattern) != nullptr);
    g_folder = pattern;
    check(chdir(g_folder.c_str()) == 0);
    std::atexit(remove_folder);
    static ScriptedHost host;
    scripted_reset(host);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream f(kConfigFileName, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        check(bool(f));
    }
    uint8_t first[kConfigRecordBytes] = {};
    std::memcpy(first, data, size < sizeof first ? size : sizeof first);
    ConfigRecord expected;
    uint16_t* words[] = {&expected.tag,     &expected.checksum,      &expected.dma_channel,
                         &expected.io_base, &expected.time_constant, &expected.language,
                         &expected.irq_line};
    for (int i = 0; i < 7; ++i)
        *words[i] = uint16_t(first[2 * i] | (first[2 * i + 1] << 8));

    ConfigRecord record;
    const ConfigOutcome outcome = read_config(&record);
    check(outcome != ConfigOutcome::missing);
    const bool matches = config_checksum(expected) == expected.checksum;
    check((outcome == ConfigOutcome::valid) == matches);
    if (outcome != ConfigOutcome::valid)
        return 0;
    uint8_t file[kConfigFileBytes];
    encode_config_file(record, file);
    check(std::memcmp(file, first, sizeof first) == 0);
    check(std::memcmp(file + kConfigRecordBytes, first, sizeof first) == 0);
    return 0;
}
