#pragma once

#include <QString>
#include <optional>

// Texts that stream servers send: header lines and ICY metadata.

// A NUL-terminated byte text as the program shows it: read as UTF-8 when it is valid
// UTF-8 (most servers), otherwise as Windows-1252 (servers that store Latin-1, as
// Icecast does), so umlauts show right from both kinds.
QString AnsiPtrToString(const char *text);
QString decodeServerText(const QByteArray &bytes);

// Character references as Icecast writes them for what Latin-1 cannot hold: decimal
// and hexadecimal numeric references (any code point; invalid ones stay as they are)
// and &amp; &lt; &gt; &quot; &apos;. One pass: "&amp;#38;" gives "&#38;".
QString decodeCharacterReferences(const QString &text);

// The title in a metadata text "StreamTitle='Artist - Song';StreamUrl='';": the text
// after "StreamTitle='" up to the "';" that closes the field (a title may itself hold
// ";" and "'"), or up to the end without a closing quote when the field is not closed;
// character references decoded. Nothing when the text does not start with
// "StreamTitle='". The title display, the recording names and the notepad all take
// their titles from here.
std::optional<QString> titleFromMeta(const QString &meta);
