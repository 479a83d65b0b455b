/*
 * Pure pieces of the ICY/HTTP stream protocol: a validator for metadata blocks, the IcyDemuxer
 * state machine that separates audio from interleaved metadata, and parsers for status lines,
 * headers, Content-Type, bit rate and metaint. IcyDemuxer::feed cycles through Audio, Length and
 * Meta, keeping its counters between calls so a chunk may end anywhere, even inside a block. Each
 * completed block passes isMetaBlockInStep before onMeta sees it. A failed block latches OutOfStep
 * for good. The remaining functions hold no state and can be called in any order.
 */
#include "IcyProtocol.h"

#include <algorithm>
#include <cctype>

namespace audio::detail {

namespace {

bool isBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// ASCII only: a key is never Latin-1 or UTF-8, and random bytes rarely pass.
bool isKeyChar(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'
            || c == '-' || c == '.';
}

std::string_view skipBlanks(std::string_view s)
{
    while (!s.empty() && isBlank(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    return s;
}

// The length of "Key='" at the start of `s`, 0 when no pair begins there.
std::size_t pairOpening(std::string_view s)
{
    // Scans key characters and then requires "='". E.g. "StreamTitle='x'" gives 13, the length of
    // "StreamTitle='".
    std::size_t i = 0;
    while (i < s.size() && isKeyChar(static_cast<unsigned char>(s[i])))
        ++i;
    // i + 2 > size catches a key at the very end with no room for "='".
    if (i == 0 || i + 2 > s.size() || s[i] != '=' || s[i + 1] != '\'')
        return 0;
    return i + 2;
}

} // namespace

bool isMetaBlockInStep(std::string_view block)
{
    // Trailing NULs are the block's padding. A block that is empty or all NULs passes.
    const std::size_t last = block.find_last_not_of('\0');
    if (last == std::string_view::npos)
        return true; // empty, or padding only
    std::string_view text = block.substr(0, last + 1);
    const bool full = text.size() == kMaxMetaBlock; // no room was left for the end of a value
    // Tabs and line ends are let through: a source's script may leave one in a title, and
    // refusing it would refuse that title on every new connection too.
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && !isBlank(c)) || c == 0x7F)
            return false; // a NUL before the end is padding with more after it: too long a block
    }
    // Blanks are allowed before the first pair.
    text = skipBlanks(text);
    while (!text.empty()) {
        const std::size_t opening = pairOpening(text);
        if (opening == 0)
            return false;
        text.remove_prefix(opening);
        for (std::size_t from = 0;;) {
            // Each "';" is a candidate end of the value. For "StreamTitle='Rock';n Roll';", the
            // first one is followed by "n Roll';", which opens no pair, so the search resumes
            // after it and the final "';" ends the block.
            const std::size_t close = text.find("';", from);
            if (close == std::string_view::npos) {
                // No "';" that ends the block or begins another pair: a last pair without its
                // ";", or a value that a server cut off at the largest block, or not a pair.
                std::string_view rest = text;
                while (!rest.empty() && isBlank(static_cast<unsigned char>(rest.back())))
                    rest.remove_suffix(1);
                // Accepts a value closed by a quote but lacking ";", e.g. "StreamTitle='x'". An
                // unclosed value passes only in a full-size block.
                return (!rest.empty() && rest.back() == '\'') || full;
            }
            const std::string_view after = skipBlanks(text.substr(close + 2));
            if (after.empty())
                return true;
            // After a closing "';", only text that opens another Key=' pair ends this value and
            // continues with the next pair.
            if (pairOpening(after) > 0) {
                text = after;
                break;
            }
            from = close + 1; // "';" inside the value
        }
    }
    return true;
}

bool IcyDemuxer::feed(
        const char *data, std::size_t size, const AudioFn &onAudio, const MetaFn &onMeta)
{
    // With a metaint of 0 the state never leaves Audio, and every non-empty chunk goes out whole.
    if (m_metaint == 0) {
        if (size > 0)
            onAudio(data, size);
        return true;
    }
    std::size_t pos = 0;
    while (pos < size) {
        switch (m_state) {
        // Once out of step, no byte of any later chunk is looked at.
        case State::OutOfStep: return false;
        case State::Audio: {
            // m_audioLeft counts the audio bytes left before the next length byte and carries
            // across calls.
            const std::size_t n = std::min(m_audioLeft, size - pos);
            if (n > 0)
                onAudio(data + pos, n);
            pos += n;
            m_audioLeft -= n;
            if (m_audioLeft == 0)
                m_state = State::Length;
            break;
        }
        case State::Length:
            // The length byte counts 16-byte units: 2 gives 32 bytes, and 255 gives at most
            // kMaxMetaBlock.
            m_metaLeft = static_cast<unsigned char>(data[pos++]) * 16u;
            m_meta.clear();
            // A zero length byte means no metadata this time, so the next metaint bytes are audio
            // again.
            if (m_metaLeft == 0) {
                m_state = State::Audio;
                m_audioLeft = m_metaint;
            } else {
                m_state = State::Meta;
            }
            break;
        case State::Meta: {
            const std::size_t n = std::min(m_metaLeft, size - pos);
            // The block accumulates across calls until all of its announced bytes have arrived.
            m_meta.append(data + pos, n);
            pos += n;
            m_metaLeft -= n;
            if (m_metaLeft == 0) {
                if (!isMetaBlockInStep(m_meta)) {
                    m_state = State::OutOfStep;
                    m_meta.clear();
                    // Returning here drops the rest of this chunk, since after a failed block its
                    // bytes cannot be told apart.
                    return false;
                }
                const auto end = m_meta.find_last_not_of('\0');
                // The padding is stripped before the callback, so an all-padding block raises no
                // event.
                m_meta.resize(end == std::string::npos ? 0 : end + 1);
                m_state = State::Audio;
                m_audioLeft = m_metaint;
                if (!m_meta.empty())
                    onMeta(std::move(m_meta));
                // After the move, m_meta is cleared to a known empty state for the next block.
                m_meta.clear();
            }
            break;
        }
        }
    }
    return m_state != State::OutOfStep;
}

std::string_view chompLine(std::string_view line)
{
    // Removes every trailing CR and LF, in any mix.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    // Compares byte by byte after tolower on each byte.
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i]))
                != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// Unlike chompLine, this also strips spaces and tabs, on both ends.
static std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty()
            && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

std::optional<int> parseStatusLine(std::string_view line)
{
    line = chompLine(line);
    std::size_t pos;
    // For HTTP the code follows the first space. For ICY, pos starts at index 3, the space after
    // "ICY".
    if (startsWithNoCase(line, "HTTP/"))
        pos = line.find(' ');
    else if (startsWithNoCase(line, "ICY "))
        pos = 3;
    else
        return std::nullopt;
    if (pos == std::string_view::npos)
        return std::nullopt;
    // Any run of spaces before the code is skipped.
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    if (pos + 3 > line.size())
        return std::nullopt;
    int code = 0;
    for (std::size_t i = pos; i < pos + 3; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(line[i])))
            return std::nullopt;
        code = code * 10 + (line[i] - '0');
    }
    // The three digits must end the line or be followed by a space: "HTTP/1.1 200 OK" gives 200,
    // and "HTTP/1.1 2000" gives nullopt.
    if (pos + 3 < line.size() && line[pos + 3] != ' ')
        return std::nullopt;
    return code;
}

std::optional<std::string> headerValue(const std::vector<std::string> &lines, std::string_view name)
{
    for (const auto &l : lines) {
        const std::string_view line = chompLine(l);
        // The name must be followed directly by ':', so "Name :" does not match. For "icy-metaint:
        // 16000" the value is "16000".
        if (line.size() > name.size() && line[name.size()] == ':' && startsWithNoCase(line, name))
            return std::string(trim(line.substr(name.size() + 1)));
    }
    return std::nullopt;
}

BodyKind classifyContentType(std::string_view contentType)
{
    // Parameters after ';' are dropped and the type is lower-cased, so "Audio/MPEG; charset=x"
    // maps to Mp3.
    std::string type(trim(contentType.substr(0, contentType.find(';'))));
    std::transform(type.begin(), type.end(), type.begin(),
            [](unsigned char c) { return std::tolower(c); });
    struct Entry {
        std::string_view type;
        BodyKind kind;
    };
    static constexpr Entry kTable[] = {
        { "audio/mpeg", BodyKind::Mp3 },
        { "audio/mp3", BodyKind::Mp3 },
        { "audio/mpg", BodyKind::Mp3 },
        { "audio/x-mpeg", BodyKind::Mp3 },
        { "audio/aac", BodyKind::Aac },
        { "audio/aacp", BodyKind::Aac },
        { "audio/x-aac", BodyKind::Aac },
        { "audio/ogg", BodyKind::Ogg },
        { "application/ogg", BodyKind::Ogg },
        { "audio/opus", BodyKind::Ogg },
        { "audio/vorbis", BodyKind::Ogg },
        { "audio/x-ogg", BodyKind::Ogg },
        { "audio/flac", BodyKind::Flac },
        { "audio/x-flac", BodyKind::Flac },
        { "audio/x-scpls", BodyKind::Pls },
        { "application/pls+xml", BodyKind::Pls },
        { "audio/x-mpegurl", BodyKind::M3u },
        { "audio/mpegurl", BodyKind::M3u },
        { "application/x-mpegurl", BodyKind::M3u },
        { "application/vnd.apple.mpegurl", BodyKind::M3u },
        { "video/x-ms-asf", BodyKind::Asx },
        { "video/x-ms-asx", BodyKind::Asx },
        { "audio/x-ms-wax", BodyKind::Asx },
        { "text/html", BodyKind::Html },
        { "text/plain", BodyKind::Text },
    };
    // An exact match is needed. Any type not in the table, including an empty one, gives Unknown.
    for (const auto &e : kTable) {
        if (type == e.type)
            return e.kind;
    }
    return BodyKind::Unknown;
}

bool isAudio(BodyKind kind)
{
    return kind == BodyKind::Mp3 || kind == BodyKind::Aac || kind == BodyKind::Ogg
            || kind == BodyKind::Flac;
}

const char *demuxerName(BodyKind kind)
{
    switch (kind) {
    case BodyKind::Mp3: return "mp3";
    case BodyKind::Aac: return "aac";
    case BodyKind::Ogg: return "ogg";
    case BodyKind::Flac: return "flac";
    default: return nullptr;
    }
}

std::optional<int> parseBitrate(std::string_view value)
{
    value = trim(value);
    int v = 0;
    std::size_t i = 0;
    // At most six leading digits are read, and whatever follows is ignored, so "128,128" gives 128
    // and "96k" gives 96.
    for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])) && i < 6; ++i)
        v = v * 10 + (value[i] - '0');
    // No digits, or a rate outside 8 to 10000 kbit/s, is refused.
    if (i == 0 || v < 8 || v > 10000)
        return std::nullopt;
    return v;
}

std::size_t parseMetaint(std::string_view value)
{
    // An empty value never enters the loop and gives 0.
    value = trim(value);
    constexpr std::size_t kMax = 1u << 20;
    std::size_t v = 0;
    for (const char c : value) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return 0;
        v = v * 10 + std::size_t(c - '0');
        // The limit is checked after every digit, so a long number returns 0 before it can
        // overflow. E.g. "16000" gives 16000, and "1048577" gives 0.
        if (v > kMax)
            return 0;
    }
    return v;
}

} // namespace audio::detail
