/*
 * Finds a stream title in ID3v2 tag bytes and returns it as an ICY-style "StreamTitle=" text.
 * id3TagLength checks the ten-byte header and derives the full length from its syncsafe size.
 * id3Meta takes the body up to that size or the bytes present, undoes tag-wide unsynchronisation
 * and skips an extended header. It then walks the frames, collecting title, artist, TXXX and PRIV
 * candidates, and picks one in fixed priority. timedId3Meta rebuilds the header start of packets
 * that lost it and retries as version 2.4, then 2.3.
 */
#include "Id3Title.h"

#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <cctype>
#include <cstdint>

namespace audio::detail {

namespace {

// Seven bits from each of up to four bytes: 00 00 02 01 gives 2 * 128 + 1 = 257.
std::uint32_t syncsafe(std::string_view b)
{
    std::uint32_t v = 0;
    for (char c : b.substr(0, 4))
        v = (v << 7) | (static_cast<unsigned char>(c) & 0x7F);
    return v;
}

std::uint32_t plain(std::string_view b, std::size_t n)
{
    // Big-endian, eight bits from each of the first n bytes.
    std::uint32_t v = 0;
    for (char c : b.substr(0, n))
        v = (v << 8) | static_cast<unsigned char>(c);
    return v;
}

// Undoes the unsynchronisation scheme: every 0xFF 0x00 was 0xFF.
std::string resync(std::string_view b)
{
    std::string out;
    out.reserve(b.size());
    for (std::size_t i = 0; i < b.size(); ++i) {
        out += b[i];
        // E.g. FF 00 E0 becomes FF E0. A 0xFF at the very end is kept as is.
        if (static_cast<unsigned char>(b[i]) == 0xFF && i + 1 < b.size() && b[i + 1] == '\0')
            ++i;
    }
    return out;
}

// Text of `encoding` (0 Latin-1, 1 UTF-16 with byte order mark, 2 UTF-16BE, 3 UTF-8) as
// UTF-8; several NUL-separated values are joined by "/".
std::string decodeText(int encoding, std::string_view b)
{
    QString text;
    if (encoding == 1 || encoding == 2) {
        QStringDecoder::Encoding e = QStringDecoder::Utf16BE;
        // Encoding 2 always decodes as big-endian. Encoding 1 follows its mark, and the mark
        // itself is removed.
        if (encoding == 1 && b.size() >= 2) {
            const auto b0 = static_cast<unsigned char>(b[0]), b1 = static_cast<unsigned char>(b[1]);
            if (b0 == 0xFF && b1 == 0xFE) {
                e = QStringDecoder::Utf16LE;
                b.remove_prefix(2);
            } else if (b0 == 0xFE && b1 == 0xFF) {
                b.remove_prefix(2);
            } else {
                e = QStringDecoder::Utf16LE; // no mark: what writers without one use
            }
        }
        QStringDecoder decoder(e, QStringDecoder::Flag::Stateless);
        // An odd last byte is dropped, because it cannot form a UTF-16 unit.
        text = decoder.decode(QByteArrayView(b.data(), qsizetype(b.size() & ~std::size_t(1))));
    } else if (encoding == 3) {
        text = QString::fromUtf8(b.data(), qsizetype(b.size()));
    } else {
        text = QString::fromLatin1(b.data(), qsizetype(b.size()));
    }
    // Trailing terminators go first, so they do not turn into a trailing "/". Inner NULs then join
    // values, e.g. "A\0B\0" becomes "A/B".
    while (text.endsWith(QChar(0)))
        text.chop(1);
    text.replace(QChar(0), QChar(u'/'));
    return text.trimmed().toStdString();
}

// Splits "description NUL value" of a TXXX frame at the terminator of its encoding.
std::pair<std::string_view, std::string_view> splitDescription(int encoding, std::string_view b)
{
    const bool wide = encoding == 1 || encoding == 2;
    // Wide encodings look for an aligned NUL pair. Without a terminator, everything is description
    // and the value is empty.
    for (std::size_t i = 0; i + (wide ? 1 : 0) < b.size(); i += wide ? 2 : 1) {
        if (b[i] == '\0' && (!wide || b[i + 1] == '\0'))
            return { b.substr(0, i), b.substr(i + (wide ? 2 : 1)) };
    }
    return { b, {} };
}

bool isStreamTitleText(std::string_view s)
{
    return s.substr(0, 12) == "StreamTitle=";
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x))
                == std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

std::size_t id3TagLength(std::string_view bytes)
{
    // The tag is refused unless it has "ID3", a major version of 2 to 4, a revision other than
    // 0xFF, and size bytes whose top bit is clear.
    if (bytes.size() < 10 || bytes.substr(0, 3) != "ID3")
        return 0;
    const auto major = static_cast<unsigned char>(bytes[3]);
    if (major < 2 || major > 4 || static_cast<unsigned char>(bytes[4]) == 0xFF)
        return 0;
    for (std::size_t i = 6; i < 10; ++i) {
        if (static_cast<unsigned char>(bytes[i]) & 0x80)
            return 0;
    }
    const bool footer = major == 4 && (static_cast<unsigned char>(bytes[5]) & 0x10);
    // The footer flag counts only in 2.4. E.g. size bytes 00 00 02 01 without a footer give 10 +
    // 257 = 267.
    return 10 + syncsafe(bytes.substr(6, 4)) + (footer ? 10 : 0);
}

std::optional<std::string> id3Meta(std::string_view tag)
{
    const std::size_t length = id3TagLength(tag);
    if (length == 0)
        return std::nullopt;
    const int major = static_cast<unsigned char>(tag[3]);
    const auto flags = static_cast<unsigned char>(tag[5]);
    // The body is clamped to the bytes present, so a truncated tag still yields the frames it
    // contains.
    std::string body(
            tag.substr(10, std::min<std::size_t>(syncsafe(tag.substr(6, 4)), tag.size() - 10)));
    // In 2.4, unsynchronisation is flagged per frame and undone below.
    if ((flags & 0x80) && major < 4)
        body = resync(body); // the whole tag was unsynchronised
    std::string_view rest(body);
    if ((flags & 0x40) && major >= 3) { // extended header
        if (rest.size() < 4)
            return std::nullopt;
        // The 2.4 extended-header size is syncsafe and includes itself. The 2.3 size is plain and
        // excludes its own four bytes.
        const std::size_t skip = major == 4 ? syncsafe(rest) : 4 + plain(rest, 4);
        if (skip > rest.size())
            return std::nullopt;
        rest.remove_prefix(skip);
    }

    std::string title, artist, described, streamTitle;
    const std::size_t idLength = major == 2 ? 3 : 4;
    const std::size_t headLength = major == 2 ? 6 : 10;
    // A NUL where a frame ID should start marks padding, which ends the frame list.
    while (rest.size() >= headLength && rest[0] != '\0') {
        const std::string_view id = rest.substr(0, idLength);
        if (major == 4
                && std::any_of(rest.begin() + 4, rest.begin() + 8, [](char c) { return c & 0x80; }))
            break; // not a 2.4 frame size: the tag is not what its header says
        const std::size_t size = major == 2 ? plain(rest.substr(3), 3)
                : major == 4                ? syncsafe(rest.substr(4))
                                            : plain(rest.substr(4), 4);
        // A frame claiming more bytes than remain stops the walk, while the frames already read
        // still count.
        if (size > rest.size() - headLength)
            break;
        std::string data(rest.substr(headLength, size));
        // 2.2 frames have no flag bytes. In 2.3 and 2.4 the format flags are the tenth header
        // byte.
        const auto format = major == 2 ? 0 : static_cast<unsigned char>(rest[9]);
        rest.remove_prefix(headLength + size);
        // Compressed or encrypted frames are skipped; grouping and length bytes come first.
        if (major == 4) {
            if (format & 0x0C)
                continue;
            // The grouping byte (0x40) and the four-byte data length indicator (0x01) come before
            // the frame's own data.
            std::size_t extra = ((format & 0x40) ? 1 : 0) + ((format & 0x01) ? 4 : 0);
            data.erase(0, std::min(extra, data.size()));
            if (format & 0x02)
                data = resync(data);
        } else if (major == 3) {
            if (format & 0xC0)
                continue;
            if (format & 0x20)
                data.erase(0, std::min<std::size_t>(1, data.size()));
        }
        if (id == "PRIV") {
            const std::size_t nul = data.find('\0');
            // A PRIV frame is an owner string, a NUL, then the payload. The payload is taken raw,
            // up to its next NUL.
            const std::string_view payload = nul == std::string::npos
                    ? std::string_view()
                    : std::string_view(data).substr(nul + 1);
            if (streamTitle.empty() && isStreamTitleText(payload))
                streamTitle = std::string(
                        payload.substr(0, payload.find('\0'))); // as an ICY block: bytes as sent
            continue;
        }
        // An empty frame has no encoding byte and is skipped.
        if (data.empty())
            continue;
        const int encoding = static_cast<unsigned char>(data[0]);
        const std::string_view text = std::string_view(data).substr(1);
        if (id == "TXXX" || id == "TXX") {
            const auto [description, value] = splitDescription(encoding, text);
            const std::string v = decodeText(encoding, value);
            // A value that is itself a StreamTitle= text wins. Otherwise a description of
            // "StreamTitle", in any case, gives the bare value.
            if (streamTitle.empty() && isStreamTitleText(v))
                streamTitle = v;
            else if (described.empty()
                    && equalsNoCase(decodeText(encoding, description), "StreamTitle"))
                described = v;
        } else if (id == "TIT2" || id == "TT2") {
            title = decodeText(encoding, text);
        } else if (id == "TPE1" || id == "TP1") {
            artist = decodeText(encoding, text);
        }
    }
    // Priority: a raw StreamTitle= text from TXXX, PRIV or TIT2, then a described TXXX, then
    // artist and title.
    if (isStreamTitleText(title) && streamTitle.empty())
        streamTitle = title;
    if (!streamTitle.empty())
        return streamTitle;
    if (!described.empty())
        return "StreamTitle='" + described + "';";
    if (title.empty() && artist.empty())
        return std::nullopt;
    // Artist "A" and title "T" give "A - T". When one of them is empty, only the other is used,
    // with no separator.
    const std::string both =
            !artist.empty() && !title.empty() ? artist + " - " + title : artist + title;
    return "StreamTitle='" + both + "';";
}

std::optional<std::string> timedId3Meta(std::string_view packet)
{
    if (packet.substr(0, 3) == "ID3")
        return id3Meta(packet);
    // The rebuilt header is "ID3", a major version and revision 0. The packet's first byte then
    // serves as the flags byte, and its next four as the size.
    for (const char major : { '\4', '\3' }) {
        std::string tag = "ID3";
        tag += major;
        tag += '\0';
        tag += packet;
        if (std::optional<std::string> meta = id3Meta(tag))
            return meta;
    }
    return std::nullopt;
}

} // namespace audio::detail
