// ADTS headers for bare AAC frames, from an AudioSpecificConfig: the input gives a frame
// size and the config. A header, when there is one, is one the recorder's own ADTS
// reader takes, announces the frame size plus its own seven bytes, and repeats the
// config's sampling-rate index and channel configuration. Whether there is one depends
// on the config alone as long as the frame fits in ADTS: the engine asks once, for a
// frame of one byte, before it wraps the frames that follow.
#include "Adts.h"
#include "FrameHeader.h"
#include "FuzzCheck.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

using namespace audio::detail;

namespace {

constexpr std::size_t kMaxPayload = 8191 - 7;

// Bits [from, from + n) of `bytes`, most significant first; -1 past the end.
int bits(const std::vector<std::uint8_t> &bytes, std::size_t from, std::size_t n)
{
    if (from + n > bytes.size() * 8)
        return -1;
    int v = 0;
    for (std::size_t i = from; i < from + n; ++i)
        v = (v << 1) | ((bytes[i / 8] >> (7 - i % 8)) & 1);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::size_t payload = in.ConsumeIntegral<std::size_t>();
    const std::vector<std::uint8_t> config = in.ConsumeRemainingBytes<std::uint8_t>();

    if (startsWithAdts(data, size))
        FUZZ_CHECK(size >= 7 && data[0] == 0xFF);

    // The sampling-rate index and channel configuration follow the object type, which is
    // five bits or, escaped by 31, eleven.
    const std::size_t at = bits(config, 0, 5) == 31 ? 11 : 5;
    const int rateIndex = bits(config, at, 4);
    const int channels = bits(config, at + 4, 4);

    const auto one = adtsHeader(config.data(), config.size(), 1);
    for (const std::size_t n : { payload, payload % (kMaxPayload + 2), std::size_t(0), kMaxPayload,
                 kMaxPayload + 1 }) {
        const auto header = adtsHeader(config.data(), config.size(), n);
        FUZZ_CHECK(header.has_value() == (one.has_value() && n <= kMaxPayload));
        if (!header)
            continue;
        const std::uint8_t *h = header->data();
        FUZZ_CHECK(startsWithAdts(h, header->size()));
        FUZZ_CHECK(frameLength(h, header->size(), RecordFormat::Aac) == int(n + 7));
        FUZZ_CHECK(((h[2] >> 2) & 0xF) == rateIndex);
        FUZZ_CHECK((((h[2] & 1) << 2) | (h[3] >> 6)) == channels);
        FUZZ_CHECK((h[2] & 2) == 0); // the private bit
        for (const std::size_t i : { 0, 1, 2, 6 })
            FUZZ_CHECK(h[i] == (*one)[i]);
        FUZZ_CHECK((h[3] & 0xFC) == ((*one)[3] & 0xFC));
        FUZZ_CHECK((h[5] & 0x1F) == ((*one)[5] & 0x1F));
    }
    return 0;
}
