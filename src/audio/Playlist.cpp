/*
 * Recognises playlist bodies and pulls stream addresses out of them. detectPlaylist looks first at
 * the start of the body, after a byte-order mark and whitespace. It then looks at the Content-Type
 * through classifyContentType, and last at the URL's extension with the query and fragment
 * ignored. parsePlaylist splits PLS and M3U bodies into trimmed, non-empty lines, or searches ASX
 * text for ref href attributes. Each candidate goes to addEntry, which rejects blanks, control and
 * 8-bit bytes, resolves the rest against the base URL with QUrl, and keeps only http and https
 * addresses that have a host.
 */
#include "Playlist.h"

#include "IcyProtocol.h"

#include <QRegularExpression>
#include <QString>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <map>

using namespace Qt::StringLiterals;

namespace audio::detail {

// Strips one UTF-8 byte-order mark, then leading spaces, tabs and line ends, so a body that begins
// with the mark and a blank line still matches "[playlist]".
static std::string_view skipSpaceAndBom(std::string_view s)
{
    if (s.substr(0, 3) == "\xEF\xBB\xBF")
        s.remove_prefix(3);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    return s;
}

// Cuts at the first ? or #, then compares the tail case-insensitively: "x.PLS?id=3" becomes
// "x.PLS" and matches ".pls".
static bool urlEndsWith(std::string_view url, std::string_view ext)
{
    url = url.substr(0, url.find_first_of("?#"));
    return url.size() >= ext.size() && startsWithNoCase(url.substr(url.size() - ext.size()), ext);
}

// Takes the media type before any parameters, trims it on both sides and lowercases it, so "
// Application/X-MpegURL ; charset=utf-8" matches the second type.
static bool isHlsContentType(std::string_view contentType)
{
    std::string type(contentType.substr(0, contentType.find(';')));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
        type.pop_back();
    type.erase(0, std::min(type.size(), type.find_first_not_of(" \t")));
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return type == "application/vnd.apple.mpegurl" || type == "application/x-mpegurl" || type == "audio/mpegurl";
}

PlaylistKind detectPlaylist(std::string_view contentType, std::string_view url, std::string_view body)
{
    const std::string_view b = skipSpaceAndBom(body);
    if (startsWithNoCase(b, "[playlist]"))
        return PlaylistKind::Pls;
    if (startsWithNoCase(b, "<asx"))
        return PlaylistKind::Asx;
    if (startsWithNoCase(b, "#EXTM3U")) {
        // HLS by the tags only HLS has, or by an HLS type together with any HLS tag; an M3U
        // of stream addresses stays one, whatever its name ends in.
        const bool hlsTags = b.find("#EXT-X-TARGETDURATION") != std::string_view::npos
            || b.find("#EXT-X-STREAM-INF") != std::string_view::npos
            || b.find("#EXT-X-MEDIA-SEQUENCE") != std::string_view::npos;
        // An HLS Content-Type alone is not enough; the body must also carry some #EXT-X- tag. A
        // list with only #EXTINF lines therefore stays M3u even when it is served as HLS.
        if (hlsTags || (isHlsContentType(contentType) && b.find("#EXT-X-") != std::string_view::npos))
            return PlaylistKind::Hls;
        return PlaylistKind::M3u;
    }
    // A body that starts directly with an address is read as a bare M3U without the header line.
    if (startsWithNoCase(b, "http://") || startsWithNoCase(b, "https://"))
        return PlaylistKind::M3u;
    // Reached only when the body's start decides nothing; Content-Type kinds other than these
    // three fall through to the URL test.
    switch (classifyContentType(contentType)) {
    case BodyKind::Pls: return PlaylistKind::Pls;
    case BodyKind::Asx: return PlaylistKind::Asx;
    case BodyKind::M3u: return PlaylistKind::M3u;
    default: break;
    }
    if (urlEndsWith(url, ".pls"))
        return PlaylistKind::Pls;
    if (urlEndsWith(url, ".m3u") || urlEndsWith(url, ".m3u8"))
        return PlaylistKind::M3u;
    if (urlEndsWith(url, ".asx") || urlEndsWith(url, ".wax"))
        return PlaylistKind::Asx;
    return PlaylistKind::None;
}

// Splits at each CR or LF on its own, so a CRLF leaves an empty piece that is dropped along with
// other blank lines. The loop runs while pos is at most the size, so text after the last line end
// is kept. The views point into body, which must outlive them.
static std::vector<std::string_view> splitLines(std::string_view body)
{
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos <= body.size()) {
        const auto end = body.find_first_of("\r\n", pos);
        const auto stop = end == std::string_view::npos ? body.size() : end;
        std::string_view line = body.substr(pos, stop - pos);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (!line.empty())
            lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        pos = end + 1;
    }
    return lines;
}

static void addEntry(std::vector<std::string> &out, std::string_view entry, std::string_view baseUrl)
{
    // Junk lines are no addresses: nothing in a URL is a control character, blank or raw 8-bit byte.
    if (std::any_of(entry.begin(), entry.end(), [](char ch) {
            const auto u = static_cast<unsigned char>(ch);
            return u <= 0x20 || u >= 0x7F;
        }))
        return;
    const QUrl base(QString::fromUtf8(baseUrl.data(), qsizetype(baseUrl.size())));
    const QUrl rel(QString::fromUtf8(entry.data(), qsizetype(entry.size())).trimmed());
    if (!rel.isValid())
        return;
    // Relative entries resolve against baseUrl: a base ending in /dir/list.m3u and the entry
    // live.mp3 give the same host with /dir/live.mp3. An absolute entry keeps its own scheme and
    // host.
    const QUrl url = base.resolved(rel);
    const QString scheme = url.scheme().toLower();
    // Other schemes, such as mms or file, are dropped, and so is a result without a host.
    if ((scheme != u"http"_s && scheme != u"https"_s) || url.host().isEmpty())
        return;
    out.push_back(url.toString(QUrl::FullyEncoded).toStdString());
}

std::vector<std::string> parsePlaylist(PlaylistKind kind, std::string_view body, std::string_view baseUrl)
{
    std::vector<std::string> out;
    if (kind == PlaylistKind::Pls) {
        std::map<int, std::string_view> files; // FileN in N order, as players show them
        for (std::string_view line : splitLines(body)) {
            if (!startsWithNoCase(line, "file"))
                continue;
            const auto eq = line.find('=');
            if (eq == std::string_view::npos)
                continue;
            int n = 0;
            // Only "File" followed by digits counts. Bare "File=" (eq == 4), "FileX=" and
            // "Filename=" are skipped. The number is capped at 1000000 so a long digit run cannot
            // overflow int; numbers at or above the cap share that one key.
            bool digits = eq > 4;
            for (std::size_t i = 4; i < eq; ++i) {
                if (line[i] < '0' || line[i] > '9') {
                    digits = false;
                    break;
                }
                n = std::min(n * 10 + (line[i] - '0'), 1000000);
            }
            // The first line for a number wins; a repeated File3 is ignored.
            if (digits && !files.count(n))
                files[n] = line.substr(eq + 1);
        }
        // The map iterates in ascending key order, so File10 comes after File2 whatever order they
        // had in the body.
        for (const auto &[n, url] : files)
            addEntry(out, url, baseUrl);
    } else if (kind == PlaylistKind::M3u) {
        for (std::string_view line : splitLines(body)) {
            // front() is safe because splitLines drops empty lines. Lines starting with # (the
            // header, #EXTINF and other tags) are skipped.
            if (line.front() != '#')
                addEntry(out, line, baseUrl);
        }
    } else if (kind == PlaylistKind::Asx) {
        // Matches <ref href="..."> with single or double quotes, in any case and with spaces
        // allowed between the parts; capture 1 is the text between the quotes. Being static, it is
        // built once.
        static const QRegularExpression kRef(u"<\\s*ref\\s+href\\s*=\\s*[\"']([^\"']+)[\"']"_s,
                                             QRegularExpression::CaseInsensitiveOption);
        // Latin-1 maps each byte to one character, so decoding never fails. Bytes above 0x7F
        // become multi-byte UTF-8 in toStdString and are then rejected by addEntry.
        const QString text = QString::fromLatin1(body.data(), qsizetype(body.size()));
        auto it = kRef.globalMatch(text);
        while (it.hasNext()) {
            QString href = it.next().captured(1).trimmed();
            // Only &amp; is undone, which restores query strings that XML escaping had written
            // with several parameters.
            href.replace(u"&amp;"_s, u"&"_s);
            const std::string entry = href.toStdString();
            addEntry(out, entry, baseUrl);
        }
    }
    return out;
}

} // namespace audio::detail
