#pragma once
// Playlists that radio directories hand out instead of a stream: PLS, M3U (plain,
// not HLS) and ASX. Pure functions; the stream opener follows the entries. An HLS
// playlist is told apart here too, but it is the stream itself (StreamHls.cpp).

#include <string>
#include <string_view>
#include <vector>

namespace audio::detail {

enum class PlaylistKind { None, Pls, M3u, Asx, Hls };

// Decides from the Content-Type, the URL and the first bytes of the body.
// The body wins: a playlist served as text/plain or application/octet-stream counts.
PlaylistKind detectPlaylist(std::string_view contentType, std::string_view url, std::string_view body);

// The http(s) entries in playlist order, relative ones resolved against baseUrl.
std::vector<std::string> parsePlaylist(PlaylistKind kind, std::string_view body, std::string_view baseUrl);

} // namespace audio::detail
