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
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    text.clear();
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80])
            text.append(QChar(kCp1252High[b - 0x80]));
        else
            text.append(QChar(char16_t(b)));
    }
    return text;
}

QString AnsiPtrToString(const char *text)
{
    if (!text || !*text)
        return {};
    return decodeServerText(QByteArray(text));
}

std::optional<QString> titleFromMeta(const QString &meta)
{
    static const QString prefix = u"StreamTitle='"_s;
    if (!meta.startsWith(prefix))
        return std::nullopt;
    const QString rest = meta.mid(prefix.size());
    const qsizetype semicolon = rest.indexOf(u';');
    if (semicolon < 0)
        return rest.endsWith(u'\'') ? rest.chopped(1) : rest;
    return rest.left(qMax<qsizetype>(0, semicolon - 1));
}
