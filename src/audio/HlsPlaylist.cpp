/*
 * Picks the one media playlist URL a radio should play from an HLS master playlist's text.
 * chooseHlsVariant splits the body into trimmed non-empty lines and parses each attribute list
 * into an upper-cased key map. Each #EXT-X-STREAM-INF list waits in a pending slot until the next
 * non-tag line gives its URI, which is resolved against the base URL and must come out as http or
 * https with a host. #EXT-X-MEDIA lists are kept as renditions. Variants are then filtered by
 * whether they carry audio and ranked by BANDWIDTH, and the winner's AUDIO group may replace its
 * URL with a rendition's playlist.
 */
#include "HlsPlaylist.h"

#include <QString>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

using namespace Qt::StringLiterals;

namespace audio::detail {

namespace {

using Attributes = std::map<std::string, std::string>;

// Only spaces and tabs are stripped here, because lines() has already cut at every CR and LF.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// CR and LF each end a line, so "a\r\nb" yields an empty piece between them, which is dropped with
// other blank lines. Because no returned line is empty, callers may read front() on each one.
std::vector<std::string_view> lines(std::string_view body)
{
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos < body.size()) {
        // When no further CR or LF exists, find gives npos and min clamps it to the size, so a
        // last line without a terminator is still kept.
        const std::size_t end = std::min(body.find_first_of("\r\n", pos), body.size());
        const std::string_view line = trim(body.substr(pos, end - pos));
        if (!line.empty())
            out.push_back(line);
        // This skips exactly one separator; when end equals the size, pos passes it and the loop
        // ends.
        pos = end + 1;
    }
    return out;
}

// KEY=value,KEY="quoted, may hold commas",... Keys in upper case; the first of a key counts.
Attributes parseAttributes(std::string_view list)
{
    Attributes out;
    std::size_t i = 0;
    while (i < list.size()) {
        // Commas and spaces before a key are skipped, so ", KEY=x" parses the same as "KEY=x".
        while (i < list.size() && (list[i] == ',' || list[i] == ' '))
            ++i;
        const std::size_t eq = list.find('=', i);
        // Trailing text without '=' ends parsing, keeping the pairs already read.
        if (eq == std::string_view::npos)
            break;
        // The key is upper-cased, so lookups use "BANDWIDTH" whatever case the playlist used.
        std::string key(trim(list.substr(i, eq - i)));
        std::transform(key.begin(), key.end(), key.begin(),
                [](unsigned char c) { return char(std::toupper(c)); });
        i = eq + 1;
        std::string_view value;
        if (i < list.size() && list[i] == '"') {
            // An unclosed quote takes the rest of the list as the value, and i becomes size + 1,
            // which ends the loop.
            const std::size_t close = std::min(list.find('"', i + 1), list.size());
            value = list.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            const std::size_t comma = std::min(list.find(',', i), list.size());
            value = trim(list.substr(i, comma - i));
            // i is left on the comma, which the skip loop at the top of the next pass consumes.
            i = comma;
        }
        // emplace leaves an existing key unchanged, which is what makes the first occurrence of a
        // key count.
        out.emplace(std::move(key), std::string(value));
    }
    return out;
}

std::string attribute(const Attributes &a, const char *key)
{
    const auto it = a.find(key);
    // A missing key gives an empty string, so callers treat absent and empty alike.
    return it == a.end() ? std::string() : it->second;
}

std::optional<std::string> resolveHttpUrl(std::string_view base, std::string_view ref)
{
    // Any space, control or non-ASCII byte rejects the reference before QUrl can reinterpret or
    // percent-encode it.
    if (std::any_of(ref.begin(), ref.end(), [](char ch) {
            const auto u = static_cast<unsigned char>(ch);
            return u <= 0x20 || u >= 0x7F;
        }))
        return std::nullopt;
    const QUrl url = QUrl(QString::fromUtf8(base.data(), qsizetype(base.size())))
                             .resolved(QUrl(QString::fromUtf8(ref.data(), qsizetype(ref.size()))));
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http"_s && scheme != u"https"_s) || url.host().isEmpty())
        return std::nullopt;
    return url.toString(QUrl::FullyEncoded).toStdString();
}

struct Codecs {
    bool known = false; // CODECS was given
    bool audio = false;
    bool video = false;
};

// Each comma-separated entry is trimmed, cut at its first dot and lower-cased before table lookup.
// E.g. "mp4a.40.2,avc1.64001f" gives known, audio and video all true. An entry matching neither
// table still sets known.
Codecs classifyCodecs(const std::string &list)
{
    static const char *const kAudio[] = { "mp4a", "ac-3", "ec-3", "ac-4", "opus", "flac", "alac",
        "mp3", "dtsc", "dtse", "dtsx" };
    static const char *const kVideo[] = { "avc1", "avc3", "hvc1", "hev1", "vp08", "vp09", "av01",
        "dvh1", "dvhe", "mp4v", "vvc1", "vvi1" };
    Codecs c;
    std::size_t pos = 0;
    // The <= visits the piece after a trailing comma too. An empty list runs once with an empty
    // piece, so known stays false.
    while (pos <= list.size()) {
        const std::size_t end = std::min(list.find(',', pos), list.size());
        std::string codec(trim(std::string_view(list).substr(pos, end - pos)));
        codec = codec.substr(0, codec.find('.'));
        std::transform(codec.begin(), codec.end(), codec.begin(),
                [](unsigned char ch) { return char(std::tolower(ch)); });
        if (!codec.empty()) {
            c.known = true;
            c.audio |= std::any_of(std::begin(kAudio), std::end(kAudio),
                    [&](const char *a) { return codec == a; });
            c.video |= std::any_of(std::begin(kVideo), std::end(kVideo),
                    [&](const char *v) { return codec == v; });
        }
        pos = end + 1;
    }
    return c;
}

std::int64_t bandwidthOf(const Attributes &a)
{
    const std::string v = attribute(a, "BANDWIDTH");
    std::int64_t n = 0;
    for (char ch : v) {
        // Reading stops at the first non-digit, and also once n passes 10^12, so the value stays
        // far below the int64 limit. No digits gives 0.
        if (ch < '0' || ch > '9' || n > 1000000000000)
            break;
        n = n * 10 + (ch - '0');
    }
    return n;
}

} // namespace

bool isHlsMaster(std::string_view body)
{
    // The tag is searched anywhere in the body, not only at line starts.
    return body.find("#EXT-X-STREAM-INF") != std::string_view::npos;
}

std::optional<HlsVariant> chooseHlsVariant(std::string_view master, std::string_view baseUrl)
{
    // audio means the variant may carry audio; audioOnly needs audio codecs, no video codec and
    // neither RESOLUTION nor VIDEO.
    struct Variant {
        Attributes attrs;
        std::string url;
        bool audio = false;
        bool audioOnly = false;
    };
    std::vector<Variant> variants;
    std::vector<Attributes> renditions;
    std::optional<Attributes> pending; // a STREAM-INF waiting for its URI line
    for (std::string_view line : lines(master)) {
        // substr clamps on short lines, so comparing a prefix never reads past the line. Tag names
        // are matched case-sensitively.
        if (line.substr(0, 18) == "#EXT-X-STREAM-INF:") {
            // A second STREAM-INF before any URI line replaces the first one's attributes.
            pending = parseAttributes(line.substr(18));
        } else if (line.substr(0, 13) == "#EXT-X-MEDIA:") {
            renditions.push_back(parseAttributes(line.substr(13)));
        } else if (line.front() != '#' && pending) {
            // A URI that fails to resolve drops that variant, but pending is still cleared below,
            // so the next URI line is not paired with it.
            if (const auto url = resolveHttpUrl(baseUrl, line)) {
                Variant v { std::move(*pending), *url };
                const Codecs codecs = classifyCodecs(attribute(v.attrs, "CODECS"));
                const bool audioGroup = !attribute(v.attrs, "AUDIO").empty();
                // A missing CODECS attribute counts as audio, so a variant without codec
                // information is not excluded.
                v.audio = !codecs.known || codecs.audio || audioGroup;
                v.audioOnly = codecs.audio && !codecs.video
                        && attribute(v.attrs, "RESOLUTION").empty()
                        && attribute(v.attrs, "VIDEO").empty();
                variants.push_back(std::move(v));
            }
            pending.reset();
        }
    }
    const bool anyAudioOnly = std::any_of(
            variants.begin(), variants.end(), [](const Variant &v) { return v.audioOnly; });
    const Variant *best = nullptr;
    for (const Variant &v : variants) {
        // Once any audio-only variant exists, only audio-only variants compete.
        if (!v.audio || (anyAudioOnly && !v.audioOnly))
            continue;
        // The strict > keeps the first of equal bandwidths, e.g. 128000, 64000, 128000 picks the
        // first 128000.
        if (!best || bandwidthOf(v.attrs) > bandwidthOf(best->attrs))
            best = &v;
    }
    if (!best)
        return std::nullopt;
    HlsVariant chosen { best->url, bandwidthOf(best->attrs) };
    // The rendition taken is the first DEFAULT=YES audio rendition of the group with a URI, else
    // the first such rendition without DEFAULT=YES.
    if (const std::string group = attribute(best->attrs, "AUDIO"); !group.empty()) {
        const Attributes *rendition = nullptr;
        for (const Attributes &r : renditions) {
            if (attribute(r, "TYPE") != "AUDIO" || attribute(r, "GROUP-ID") != group
                    || attribute(r, "URI").empty())
                continue;
            if (!rendition
                    || (attribute(r, "DEFAULT") == "YES"
                            && attribute(*rendition, "DEFAULT") != "YES"))
                rendition = &r;
        }
        if (rendition) {
            // If the rendition's URI does not resolve, the variant's own URL stays. The bandwidth
            // is always the variant's.
            if (const auto url = resolveHttpUrl(baseUrl, attribute(*rendition, "URI")))
                chosen.url = *url;
        }
    }
    return chosen;
}

} // namespace audio::detail
