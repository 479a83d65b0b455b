#include "Adts.h"

namespace audio::detail {

namespace {

class BitReader {
public:
    BitReader(const std::uint8_t *data, std::size_t size)
        : m_data(data)
        , m_bits(size * 8)
    {
    }
    // The next `n` bits, or nullopt past the end.
    std::optional<unsigned> read(unsigned n)
    {
        if (m_pos + n > m_bits)
            return std::nullopt;
        unsigned v = 0;
        for (unsigned i = 0; i < n; ++i, ++m_pos)
            v = (v << 1) | ((m_data[m_pos / 8] >> (7 - m_pos % 8)) & 1u);
        return v;
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_bits;
    std::size_t m_pos = 0;
};

std::optional<unsigned> objectType(BitReader &r)
{
    const auto aot = r.read(5);
    if (aot && *aot == 31) {
        const auto ext = r.read(6);
        return ext ? std::optional<unsigned>(32 + *ext) : std::nullopt;
    }
    return aot;
}

} // namespace

bool startsWithAdts(const std::uint8_t *data, std::size_t size)
{
    return size >= 7 && data[0] == 0xFF && (data[1] & 0xF6) == 0xF0;
}

std::optional<std::array<std::uint8_t, 7>> adtsHeader(
        const std::uint8_t *config, std::size_t configSize, std::size_t payload)
{
    BitReader r(config, configSize);
    auto aot = objectType(r);
    const auto rateIndex = r.read(4);
    const auto channels = r.read(4);
    // ADTS has three bits for the channel configuration; the later ones (6.1, 7.1, 22.2)
    // it cannot name.
    if (!aot || !rateIndex || !channels || *rateIndex >= 13 || *channels > 7)
        return std::nullopt;
    if (*aot == 5 || *aot == 29) {
        // HE-AAC signalled explicitly: ADTS describes the core; the decoder finds the SBR part.
        const auto extensionRate = r.read(4);
        if (!extensionRate || (*extensionRate == 15 && !r.read(24)))
            return std::nullopt;
        aot = objectType(r);
    }
    // The size is checked before the header is added to it, so that no size wraps around.
    if (!aot || *aot < 1 || *aot > 4 || payload > 8191 - 7)
        return std::nullopt;
    const std::size_t length = payload + 7;
    return std::array<std::uint8_t, 7> { 0xFF, 0xF1,
        std::uint8_t(((*aot - 1) << 6) | (*rateIndex << 2) | (*channels >> 2)),
        std::uint8_t(((*channels & 3) << 6) | (length >> 11)), std::uint8_t((length >> 3) & 0xFF),
        std::uint8_t(((length & 7) << 5) | 0x1F), 0xFC };
}

} // namespace audio::detail
