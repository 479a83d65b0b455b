#pragma once
// HLS master playlists: which variant a radio plays. Pure functions; the HLS thread
// hands libavformat the one media playlist chosen here, so that no other variant's
// playlist or segments are ever requested.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace audio::detail {

// A master playlist lists variants (#EXT-X-STREAM-INF); a media playlist lists segments.
bool isHlsMaster(std::string_view body);

struct HlsVariant {
    std::string url; // absolute
    std::int64_t bandwidth = 0; // bit/s as announced, 0 when not
};

// Among the variants that carry audio (by CODECS, an AUDIO group, or CODECS missing), the
// audio-only ones if there are any, the one of the highest BANDWIDTH (the first of equals).
// When its AUDIO group has a rendition with its own playlist (DEFAULT=YES first), that
// playlist is played instead: it is the audio alone. nullopt when no variant qualifies.
std::optional<HlsVariant> chooseHlsVariant(std::string_view master, std::string_view baseUrl);

} // namespace audio::detail
