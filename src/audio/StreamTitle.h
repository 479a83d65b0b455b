#pragma once
// Turning the single-byte texts of tags into readable text. Servers send titles as
// UTF-8 or as Latin-1 (Icecast stores them as Latin-1 and writes characters outside
// it as HTML entities); both are accepted.

#include <QString>
#include <optional>
#include <string_view>

namespace audio {

// UTF-8 when the bytes are valid UTF-8, Latin-1 otherwise; numeric HTML entities
// (&#8211; &#x2013;) and &amp; &quot; &apos; &lt; &gt; are resolved, control characters dropped.
QString decodeTagText(std::string_view bytes);

// The title inside a metadata text "StreamTitle='Artist - Song';StreamUrl='';",
// decoded as decodeTagText does. nullopt when the text has no StreamTitle.
std::optional<QString> streamTitle(std::string_view meta);

} // namespace audio
