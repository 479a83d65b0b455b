#include "URLUtility.h"

#include <QStringDecoder>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace URLUtility {

Result URLEncode(const QString &text, bool plusForBlank)
{
    if (text.size() > kMaxEncodeLength)
        return { {},
            Error { kErrorTooLong, u"URLUtility.URLEncode"_s, u"URL parameter too long"_s } };
    // Blanks survive the escaping only where they are to become "+".
    QByteArray keep = "-._~!$&'()*+,/:;=?@";
    if (plusForBlank)
        keep += ' ';
    QString escaped = QString::fromLatin1(QUrl::toPercentEncoding(text, keep));
    if (plusForBlank) {
        escaped.replace(u'+', u"%2B"_s); // first, so that a "+" of the input stays one
        escaped.replace(u' ', u'+');
    }
    return { escaped, std::nullopt };
}

namespace {
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// A run of escaped bytes as text: UTF-8 where it is valid, else one character a byte.
// An escaped U+FEFF is a character of the text, not a byte-order mark to drop.
QString bytesToText(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8,
            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}
} // namespace

Result URLDecode(const QString &text, bool plusIsBlank)
{
    QString input = text;
    if (plusIsBlank)
        input.replace(u'+', u' ');
    QString out;
    out.reserve(input.size());
    QByteArray run; // escaped bytes not yet turned into text
    for (qsizetype i = 0; i < input.size();) {
        const int high = i + 2 < input.size() && input[i] == u'%' ? hexValue(input[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(input[i + 2]) : -1;
        if (high >= 0 && low >= 0) {
            run.append(char(high * 16 + low));
            i += 3;
            continue;
        }
        out += bytesToText(run);
        run.clear();
        out += input[i++];
    }
    out += bytesToText(run);
    return { out, std::nullopt };
}

QString encodeURL_UTF8(const QString &text)
{
    // toPercentEncoding keeps "-._~" by default; here only letters and digits stay.
    // A character outside the BMP becomes its four UTF-8 bytes (not two halves).
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArray(), "-._~"));
}

} // namespace URLUtility
