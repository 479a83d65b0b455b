// Titles in ID3v2 tags of HLS segments, the input read as a whole tag and as a timed-ID3
// packet. A META text found starts with "StreamTitle=" and holds no NUL; it is UTF-8
// unless it is the bytes of a PRIV frame passed on as an ICY block would be. A version
// 2.4 tag reads the same with its first five bytes cut off, as older demuxers hand it
// over. And the input as the text of a title frame, in each encoding, comes back as the
// title, trimmed.
#include "FuzzCheck.h"
#include "Id3Title.h"

#include <QByteArray>
#include <QStringDecoder>

#include <optional>
#include <string>
#include <string_view>

using namespace audio::detail;

namespace {

bool isUtf8(std::string_view s)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)utf8.decode(QByteArrayView(s.data(), qsizetype(s.size())));
    return !utf8.hasError();
}

void checkMeta(const std::optional<std::string> &meta, std::string_view input)
{
    if (!meta)
        return;
    FUZZ_CHECK(meta->starts_with("StreamTitle="));
    FUZZ_CHECK(meta->find('\0') == std::string::npos);
    FUZZ_CHECK(isUtf8(*meta) || input.find("PRIV") != std::string_view::npos);
}

std::string syncsafe(std::size_t v)
{
    return { char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F),
        char(v & 0x7F) };
}

// A version 2.4 tag with one TIT2 frame of `encoding` and `text`.
std::string titleTag(char encoding, const std::string &text)
{
    const std::string frame =
            "TIT2" + syncsafe(text.size() + 1) + std::string(2, '\0') + encoding + text;
    return std::string("ID3\4\0\0", 6) + syncsafe(frame.size()) + frame;
}

void checkTitle(char encoding, const std::string &text, const QString &decoded)
{
    const std::optional<std::string> meta = id3Meta(titleTag(encoding, text));
    const std::string title = decoded.trimmed().toStdString();
    if (title.empty())
        FUZZ_CHECK(!meta);
    else if (title.starts_with("StreamTitle="))
        FUZZ_CHECK(meta == title);
    else
        FUZZ_CHECK(meta == "StreamTitle='" + title + "';");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);

    const std::size_t length = id3TagLength(bytes);
    FUZZ_CHECK(length == 0 || length >= 10);
    const std::optional<std::string> meta = id3Meta(bytes);
    FUZZ_CHECK(!meta || length > 0);
    checkMeta(meta, bytes);
    checkMeta(timedId3Meta(bytes), bytes);
    // (Unless the rest starts with "ID3" again: then it is a tag in its own right.)
    if (meta && bytes.starts_with(std::string_view("ID3\4\0", 5))
            && !bytes.substr(5).starts_with("ID3"))
        FUZZ_CHECK(timedId3Meta(bytes.substr(5)) == meta);

    // Title frames: NUL separates values, so texts with one are left to the cases above.
    if (bytes.find('\0') == std::string_view::npos) {
        const std::string text(bytes);
        checkTitle('\0', text, QString::fromLatin1(text.data(), qsizetype(text.size())));
        checkTitle('\3', text, QString::fromUtf8(text.data(), qsizetype(text.size())));
        const QString utf16 = QString::fromUtf8(text.data(), qsizetype(text.size()));
        std::string le = "\xFF\xFE";
        for (const QChar c : utf16)
            le += std::string { char(c.unicode() & 0xFF), char(c.unicode() >> 8) };
        checkTitle('\1', le, utf16);
    }
    return 0;
}
