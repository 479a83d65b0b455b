#pragma once
// ADTS framing for AAC: HLS segments in MPEG-TS carry ADTS frames already, fragmented MP4
// carries bare frames plus the stream's AudioSpecificConfig. The stream ring takes ADTS.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace audio::detail {

// True when `data` starts with an ADTS frame header (sync word 0xFFF, layer 0).
bool startsWithAdts(const std::uint8_t *data, std::size_t size);

// The header that makes one bare AAC frame of `payload` bytes an ADTS frame, from the
// stream's AudioSpecificConfig; nullopt when ADTS cannot describe the stream (object
// types beyond AAC LTP, an explicit sampling rate, channel configurations beyond 7,
// frames beyond 8191 bytes).
std::optional<std::array<std::uint8_t, 7>> adtsHeader(
        const std::uint8_t *config, std::size_t configSize, std::size_t payload);

} // namespace audio::detail
