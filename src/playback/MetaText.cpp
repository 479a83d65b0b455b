/*
 * Turns raw bytes from stream servers into text and takes the stream title out of ICY metadata.
 * decodeServerText tries strict UTF-8 first and otherwise maps byte by byte through a Windows-1252
 * table. titleFromMeta uses closesField to find the "';" that ends the field, then passes the
 * title to decodeCharacterReferences, which calls decodeReference at each '&'.
 */
#include "MetaText.h"

#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace {
// Windows-1252 differs from Latin-1 only in 0x80..0x9F; 0 marks the five unused codes.
constexpr char16_t kCp1252High[32] = { 0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178 };
} // namespace

QString decodeServerText(const QByteArray &bytes)
{
    // Stateless: the decoder keeps nothing between calls, so the whole array is judged in this one
    // call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    text.clear();
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Zero entries fall to the else branch, and every byte outside 0x80..0x9F keeps its own
        // value as its code point.
        if (b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80])
            text.append(QChar(kCp1252High[b - 0x80]));
        else
            text.append(QChar(char16_t(b)));
    }
    return text;
}

QString AnsiPtrToString(const char *text)
{
    // Null and empty input give an empty string without any decoding.
    if (!text || !*text)
        return {};
    return decodeServerText(QByteArray(text));
}

namespace {
// The "';" that closes the field: followed by the end of the text, by blanks or NULs
// only, or by the next field "Name='".
bool closesField(QStringView rest, qsizetype quote)
{
    // Example: rest "A';B';". At q=1, "B'" follows: the name "B" is followed by a quote, not by
    // "=", so the field is not closed. At q=4 the end follows, so the title is "A';B".
    qsizetype i = quote + 2;
    while (i < rest.size() && (rest[i].isSpace() || rest[i] == u'\0'))
        ++i;
    if (i == rest.size())
        return true;
    const qsizetype nameStart = quote + 2;
    qsizetype j = nameStart;
    while (j < rest.size() && (rest[j].isLetterOrNumber() || rest[j] == u'_'))
        ++j;
    // At least one name character is needed, so "';='" does not count as a next field.
    return j > nameStart && j + 1 < rest.size() && rest[j] == u'=' && rest[j + 1] == u'\'';
}

// A reference starting at text[at] == '&': its character(s) and length, or false.
bool decodeReference(QStringView text, qsizetype at, QString *out, qsizetype *length)
{
    const qsizetype semicolon = text.indexOf(u';', at + 1);
    // With no ';' or one more than 12 characters after '&', nothing is decoded and the caller
    // copies the '&' as it is; "&amp;" has its ';' 4 places on.
    if (semicolon < 0 || semicolon - at > 12)
        return false;
    const QStringView body = text.mid(at + 1, semicolon - at - 1);
    *length = semicolon - at + 1;
    static const std::pair<const char16_t *, char16_t> named[] = { { u"amp", u'&' },
        { u"lt", u'<' }, { u"gt", u'>' }, { u"quot", u'"' }, { u"apos", u'\'' } };
    for (const auto &[name, c] : named) {
        if (body == QStringView(name)) {
            *out = QChar(c);
            return true;
        }
    }
    // A numeric reference needs '#' and at least one more character.
    if (body.size() < 2 || body[0] != u'#')
        return false;
    const bool hex = body[1] == u'x' || body[1] == u'X';
    const QStringView digits = body.mid(hex ? 2 : 1);
    if (digits.isEmpty())
        return false;
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        const bool digit = (u >= u'0' && u <= u'9')
                || (hex && ((u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')));
        if (!digit)
            return false;
    }
    bool ok = false;
    // toULongLong reports failure on overflow, so very long digit runs stay as written.
    const qulonglong code = digits.toULongLong(&ok, hex ? 16 : 10);
    // No NUL, no lone surrogates, nothing beyond Unicode: those stay as written.
    if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return false;
    const char32_t c32 = char32_t(code);
    *out = QString::fromUcs4(&c32, 1);
    return true;
}
} // namespace

QString decodeCharacterReferences(const QString &text)
{
    if (!text.contains(u'&'))
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        QString decoded;
        qsizetype length = 0;
        // When decoding fails, only the '&' is copied and the scan goes on at the next character,
        // so "&&amp;" gives "&&".
        if (text[i] == u'&' && decodeReference(text, i, &decoded, &length)) {
            out += decoded;
            i += length;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::optional<QString> titleFromMeta(const QString &meta)
{
    static const QString prefix = u"StreamTitle='"_s;
    if (!meta.startsWith(prefix))
        return std::nullopt;
    const QStringView rest = QStringView(meta).mid(prefix.size());
    QStringView title;
    bool closed = false;
    // Each "';" is tried in order and the first one that closes the field wins, so a "';" inside a
    // title followed by other text stays in the title.
    for (qsizetype q = rest.indexOf(u"';"); q >= 0; q = rest.indexOf(u"';", q + 1)) {
        if (closesField(rest, q)) {
            title = rest.left(q);
            closed = true;
            break;
        }
    }
    if (!closed) {
        // Not closed: up to the end of the block, without its closing quote and ";".
        title = rest;
        // Trailing NULs and blanks go first so that a closing quote before them is still found.
        while (title.endsWith(u'\0') || title.endsWith(u' '))
            title.chop(1);
        if (title.endsWith(u"';"))
            title.chop(2);
        else if (title.endsWith(u'\''))
            title.chop(1);
    }
    // References are decoded only after the title is cut, so an encoded quote such as "&#39;;"
    // never ends the field.
    return decodeCharacterReferences(title.toString());
}
