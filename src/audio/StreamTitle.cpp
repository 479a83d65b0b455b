/*
 * Pulls the StreamTitle field out of a stream's metadata text and turns tag bytes into display
 * text. streamTitle cuts out the quoted field and passes its bytes to decodeTagText. decodeTagText
 * decodes them as UTF-8, falling back to Latin-1, then resolves HTML entities with resolveEntities
 * and finally drops control characters.
 */
#include "StreamTitle.h"

#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace audio {

static QString resolveEntities(const QString &in)
{
    if (!in.contains(u'&'))
        return in;
    QString out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const QChar c = in.at(i);
        if (c != u'&') {
            out += c;
            continue;
        }
        const qsizetype semi = in.indexOf(u';', i + 1);
        // An entity name may be at most nine characters, so a lone ampersand stays literal. In
        // "Tom & Jerry; x" the semicolon lies close enough, but " Jerry" is not a known name, so
        // the check below keeps the ampersand.
        if (semi < 0 || semi - i > 10) {
            out += c;
            continue;
        }
        const QStringView name = QStringView(in).mid(i + 1, semi - i - 1);
        char32_t code = 0;
        bool ok = false;
        if (name.startsWith(u"#x"_s) || name.startsWith(u"#X"_s))
            code = name.mid(2).toUInt(&ok, 16);
        else if (name.startsWith(u'#'))
            code = name.mid(1).toUInt(&ok, 10);
        else if (name == u"amp"_s) { code = u'&'; ok = true; }
        else if (name == u"quot"_s) { code = u'"'; ok = true; }
        else if (name == u"apos"_s) { code = u'\''; ok = true; }
        else if (name == u"lt"_s) { code = u'<'; ok = true; }
        else if (name == u"gt"_s) { code = u'>'; ok = true; }
        // Unknown names, numbers that toUInt cannot parse, zero, values above U+10FFFF and
        // surrogates all keep the ampersand as plain text. For "&#x2013;" the code is 0x2013,
        // which becomes an en dash.
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            out += c;
            continue;
        }
        out += QString::fromUcs4(&code, 1);
        // The loop's increment then steps past the semicolon.
        i = semi;
    }
    return out;
}

QString decodeTagText(std::string_view bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    // A single invalid sequence anywhere sends the whole text through Latin-1, where every byte
    // maps to a character.
    if (utf8.hasError())
        text = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    text = resolveEntities(text);
    // This runs after entity resolution, so a control character produced by "&#10;" is dropped
    // too.
    text.removeIf([](QChar ch) { return ch.unicode() < 0x20 || ch.unicode() == 0x7F; });
    return text;
}

std::optional<QString> streamTitle(std::string_view meta)
{
    constexpr std::string_view kKey = "StreamTitle='";
    const auto start = meta.find(kKey);
    if (start == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = meta.substr(start + kKey.size());
    // A title may hold quotes ("Guns N' Roses"): the field ends at "';", or at the
    // last quote when the closing ";" is missing.
    auto end = rest.find("';");
    if (end == std::string_view::npos)
        end = rest.rfind('\'');
    // With no quote at all, the field runs to the end of the text.
    if (end != std::string_view::npos)
        rest = rest.substr(0, end);
    return decodeTagText(rest).trimmed();
}

} // namespace audio
