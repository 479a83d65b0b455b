#pragma once
// Titles in ID3v2 tags, as HLS stations send them: timed ID3 in MPEG-TS segments, or a tag
// at the start of every packed-audio segment. Pure functions over untrusted bytes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace audio::detail {

// Length of the ID3v2 tag (versions 2.2 to 2.4) whose header starts `bytes`, footer
// included; 0 when the first ten bytes are no tag header.
std::size_t id3TagLength(std::string_view bytes);

// The title a tag carries, as a META text in UTF-8: a "StreamTitle=..." text found in a
// TXXX, PRIV or title frame as it is, a TXXX frame described "StreamTitle" as
// "StreamTitle='value';", else the title (TIT2) and artist (TPE1) frames as
// "StreamTitle='Artist - Title';". nullopt when the tag has none of them.
std::optional<std::string> id3Meta(std::string_view tag);

// The same for a timed-ID3 packet as libavformat's MPEG-TS demuxer hands it over. Up to
// FFmpeg 5.1 it drops the first five bytes of every metadata packet, taking them for an
// access unit header: "ID3", the version and its revision. Such a packet is read as a
// version 2.4 tag, else as 2.3.
std::optional<std::string> timedId3Meta(std::string_view packet);

} // namespace audio::detail
