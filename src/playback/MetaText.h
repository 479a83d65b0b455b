#pragma once

#include <QString>
#include <optional>

// Texts that stream servers send: header lines and ICY metadata.

// A NUL-terminated byte text as the program shows it: read as UTF-8 when it is valid
// UTF-8 (most servers), otherwise as Windows-1252 (servers that store Latin-1, as
// Icecast does), so umlauts show right from both kinds.
QString AnsiPtrToString(const char *text);
QString decodeServerText(const QByteArray &bytes);

// The title in a metadata text "StreamTitle='Artist - Song';StreamUrl='';": the text
// after "StreamTitle='" up to its first ";", without the character before that ";"
// (the closing quote). Without a ";" the rest is taken, without a closing quote.
// Nothing when the text does not start with "StreamTitle='".
std::optional<QString> titleFromMeta(const QString &meta);
