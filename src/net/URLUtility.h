#pragma once

#include <QString>
#include <optional>

namespace URLUtility {

// What URLEncode and URLDecode report instead of a text.
struct Error {
    quint32 number = 0;
    QString source;
    QString description;
};

// The outcome of URLEncode and URLDecode: a text, or an error.
struct Result {
    QString text;
    std::optional<Error> error;
};

inline constexpr qsizetype kMaxEncodeLength = 2048;
inline constexpr quint32 kErrorTooLong = 0x8004D700;

// Escapes a URL parameter: ASCII letters and digits, "-._~" and the URL delimiters
// "!$&'()*+,/:;=?@" stay, every other byte of the UTF-8 form (the "%" sign too)
// becomes "%" and two upper-case hex digits. plusForBlank: a "+" of the input becomes
// "%2B" and a blank "+". Texts over 2048 characters give error 0x8004D700
// ("URLUtility.URLEncode", "URL parameter too long").
Result URLEncode(const QString &text, bool plusForBlank);

// Undoes the escapes "%" + two hex digits (read as UTF-8; bytes that are no UTF-8 as
// Latin-1); other "%" signs stay. plusIsBlank: every "+" is a blank first.
Result URLDecode(const QString &text, bool plusIsBlank);

// Percent-encodes a text as UTF-8: ASCII letters and digits stay, every other byte
// becomes "%" and two upper-case hex digits (a blank is %20, "ä" is %C3%A4).
QString encodeURL_UTF8(const QString &text);

} // namespace URLUtility
