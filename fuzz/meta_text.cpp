// The player's side of titles and server texts: bytes read as UTF-8 or Windows-1252,
// character references, the StreamTitle field. As the player does it (a NUL-ended
// text, decoded, then the title taken) a title never holds a NUL and is well-formed
// text; references only ever shorten a text; a text without "&" is left alone; a
// field gives back what it holds.
#include "FuzzCheck.h"
#include "MetaText.h"

#include <QByteArray>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

void checkReferences(const QString &in)
{
    const QString out = decodeCharacterReferences(in);
    FUZZ_CHECK(out.size() <= in.size());
    if (!in.contains(u'&'))
        FUZZ_CHECK(out == in);
}

void checkTitle(const QString &meta)
{
    const std::optional<QString> title = titleFromMeta(meta);
    FUZZ_CHECK(title.has_value() == meta.startsWith(u"StreamTitle='"_s));
    if (title)
        FUZZ_CHECK(title->size() <= meta.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    const QString server = decodeServerText(bytes);
    FUZZ_CHECK(server.isValidUtf16());
    FUZZ_CHECK(server.size() <= bytes.size());

    // The metadata text as the engine hands it to the player: up to its first NUL.
    const QByteArray cText =
            bytes.left(qsizetype(strnlen(bytes.constData(), std::size_t(bytes.size()))));
    const QString meta = AnsiPtrToString(cText.constData());
    FUZZ_CHECK(!meta.contains(QChar(u'\0')));
    checkReferences(meta);
    checkTitle(meta);
    if (const auto title = titleFromMeta(meta)) {
        FUZZ_CHECK(!title->contains(QChar(u'\0')));
        FUZZ_CHECK(title->isValidUtf16());
    }
    // A field around a text without "';" and references gives the text back.
    if (!meta.contains(u"';"_s) && !meta.contains(u'&'))
        FUZZ_CHECK(titleFromMeta(u"StreamTitle='"_s + meta + u"';StreamUrl='';"_s) == meta);

    // Any UTF-16, lone surrogates and NULs included, must not harm the parsers.
    QString raw(bytes.size() / 2, Qt::Uninitialized);
    std::memcpy(raw.data(), bytes.constData(), std::size_t(raw.size()) * sizeof(QChar));
    checkReferences(raw);
    checkTitle(raw);
    return 0;
}
