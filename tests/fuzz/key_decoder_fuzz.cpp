// The terminal key decoder against any bytes at any pace: a few sequences of the kind a
// terminal description adds, then chunks of bytes, each read at a later time, and key
// look-ups between them.  Holds: no more keys than bytes, never a zero key word, a waiting
// Escape's deadline lies ahead and within the escape delay of the last read, and once the
// delay has passed after the last read the decoder gives everything it holds.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/terminal/key_decoder.h"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

// Takes every complete key at now_ns; the number taken.
uint64_t drain(KeyDecoder& d, int64_t now_ns) {
    uint64_t keys = 0;
    uint16_t word = 0;
    while (key_decoder_next(d, now_ns, &word)) {
        check(word != 0);
        ++keys;
        check(keys <= uint64_t(KeyDecoder::kBufferBytes));
    }
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    static KeyDecoder d;
    d = KeyDecoder{};
    key_decoder_init(d);
    // Sequences a terminal description may name (ESC and up to 12 bytes) for key words.
    const int added = in.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < added; ++i) {
        std::string s = "\033" + in.ConsumeRandomLengthString(12);
        key_decoder_add(d, s.c_str(), in.ConsumeIntegralInRange<uint16_t>(1, 0xFFFF));
    }

    const int64_t delay = d.escape_delay_ns;
    uint64_t bytes = 0, keys = 0;
    int64_t now = in.ConsumeIntegralInRange<int64_t>(0, int64_t(1) << 40);
    int64_t last_read = -1;
    while (in.remaining_bytes() > 0) {
        // Time passes (0 to 3 escape delays), then a read of 0 to 16 bytes or a look-up only.
        now += in.ConsumeIntegralInRange<int64_t>(0, 3 * delay);
        std::vector<uint8_t> chunk =
            in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 16));
        if (!chunk.empty()) {
            key_decoder_feed(d, chunk.data(), int(chunk.size()), now);
            bytes += chunk.size();
            last_read = now;
        }
        keys += drain(d, now);
        check(keys <= bytes);
        const int64_t deadline = key_decoder_deadline(d);
        if (deadline >= 0) {
            check(last_read >= 0);
            check(deadline > now);
            check(deadline <= last_read + delay);
        }
    }
    // The terminal stays quiet: after the delay nothing is held back.
    const int64_t later = (last_read >= 0 ? last_read : now) + delay;
    keys += drain(d, later > now ? later : now);
    check(keys <= bytes);
    check(key_decoder_deadline(d) == -1);
    uint16_t word = 0;
    check(!key_decoder_next(d, later + 1000 * delay, &word));
    return 0;
}
