#include "IcyProtocol.h"

#include <gtest/gtest.h>

using namespace audio::detail;

namespace {

std::string metaBlock(const std::string &text)
{
    const std::size_t blocks = (text.size() + 15) / 16;
    std::string b(1, char(blocks));
    b += text;
    b.append(blocks * 16 - text.size(), '\0');
    return b;
}

struct Split {
    std::vector<std::string> pieces; // audio pieces and "#meta" markers in order
    std::string audio;
};

Split feedInChunks(IcyDemuxer &d, const std::string &wire, std::size_t chunk)
{
    Split out;
    for (std::size_t pos = 0; pos < wire.size(); pos += chunk) {
        const std::string part = wire.substr(pos, chunk);
        d.feed(
                part.data(), part.size(),
                [&](const char *p, std::size_t n) {
                    out.audio.append(p, n);
                    if (out.pieces.empty() || out.pieces.back().starts_with('#'))
                        out.pieces.emplace_back();
                    out.pieces.back().append(p, n);
                },
                [&](std::string t) { out.pieces.push_back("#" + t); });
    }
    return out;
}

} // namespace

TEST(IcyDemuxer, SplitsAudioAndMetadataWhateverTheChunking)
{
    const std::string a(10, 'a'), b(10, 'b'), c(4, 'c');
    const std::string wire = a + metaBlock("StreamTitle='One';") + b + std::string(1, '\0') + c;
    for (std::size_t chunk : { 1u, 3u, 7u, 10u, 11u, 64u }) {
        IcyDemuxer d(10);
        const Split s = feedInChunks(d, wire, chunk);
        EXPECT_EQ(s.audio, a + b + c) << "chunk " << chunk;
        // The title change separates pieces: nothing of "a" is in the piece after it.
        std::string before;
        for (const auto &p : s.pieces) {
            if (p.starts_with('#')) {
                EXPECT_EQ(p, "#StreamTitle='One';");
                EXPECT_EQ(before, a);
                break;
            }
            before += p;
        }
    }
}

TEST(IcyDemuxer, EmptyBlocksAreNoEvents)
{
    IcyDemuxer d(4);
    const std::string wire = std::string("abcd") + '\0' + "efgh" + '\0';
    const Split s = feedInChunks(d, wire, 5);
    EXPECT_EQ(s.audio, "abcdefgh");
    for (const auto &p : s.pieces)
        EXPECT_FALSE(p.starts_with('#'));
}

TEST(IcyDemuxer, LargestBlockOf4080Bytes)
{
    const std::string text = "StreamTitle='" + std::string(4080 - 15, 'x') + "';";
    ASSERT_EQ(text.size(), 4080u);
    IcyDemuxer d(3);
    const Split s = feedInChunks(d, "abc" + metaBlock(text) + "def", 1000);
    EXPECT_EQ(s.audio, "abcdef");
    ASSERT_EQ(s.pieces.size(), 3u);
    EXPECT_EQ(s.pieces[1], "#" + text);
}

TEST(IcyDemuxer, TruncatedBlockGivesNoEvent)
{
    IcyDemuxer d(2);
    std::string wire = "ab" + metaBlock("StreamTitle='Cut';");
    wire.resize(wire.size() - 5); // the connection ends inside the block
    const Split s = feedInChunks(d, wire, 4);
    EXPECT_EQ(s.audio, "ab");
    EXPECT_EQ(s.pieces.size(), 1u);
}

TEST(IcyDemuxer, ZeroMetaintPassesThrough)
{
    IcyDemuxer d(0);
    const std::string wire("\x01\x02StreamTitle", 13);
    EXPECT_EQ(feedInChunks(d, wire, 3).audio, wire);
}

TEST(StatusLine, Table)
{
    struct Case {
        const char *line;
        std::optional<int> code;
    };
    const Case cases[] = {
        { "HTTP/1.1 200 OK\r\n", 200 },
        { "HTTP/1.0 404 Not Found", 404 },
        { "ICY 200 OK\r\n", 200 },
        { "HTTP/2 302", 302 },
        { "icy 200 ok", 200 },
        { "HTTP/1.1 20 OK", std::nullopt },
        { "FOO 200 OK", std::nullopt },
        { "HTTP/1.1 2000 OK", std::nullopt },
        { "", std::nullopt },
        { "HTTP/1.1", std::nullopt },
        { "ICY 5xx", std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseStatusLine(c.line), c.code) << c.line;
}

TEST(HeaderValue, CaseInsensitiveTrimmedFirstWins)
{
    const std::vector<std::string> lines = { "ICY 200 OK", "icy-name:  Radio Eins ",
        "Content-Type: audio/mpeg", "ICY-METAINT:16000", "icy-name: second", "broken line" };
    EXPECT_EQ(headerValue(lines, "icy-name"), "Radio Eins");
    EXPECT_EQ(headerValue(lines, "icy-metaint"), "16000");
    EXPECT_EQ(headerValue(lines, "content-type"), "audio/mpeg");
    EXPECT_EQ(headerValue(lines, "icy-br"), std::nullopt);
    EXPECT_EQ(headerValue(lines, "broken"), std::nullopt);
}

TEST(ContentType, Table)
{
    struct Case {
        const char *type;
        BodyKind kind;
    };
    const Case cases[] = {
        { "audio/mpeg", BodyKind::Mp3 },
        { "Audio/MPEG; charset=x", BodyKind::Mp3 },
        { "audio/aacp", BodyKind::Aac },
        { "audio/aac", BodyKind::Aac },
        { "application/ogg", BodyKind::Ogg },
        { "audio/ogg", BodyKind::Ogg },
        { "audio/flac", BodyKind::Flac },
        { "audio/x-scpls", BodyKind::Pls },
        { "audio/x-mpegurl", BodyKind::M3u },
        { "video/x-ms-asf", BodyKind::Asx },
        { "text/html; charset=utf-8", BodyKind::Html },
        { "application/octet-stream", BodyKind::Unknown },
        { "", BodyKind::Unknown },
    };
    for (const auto &c : cases)
        EXPECT_EQ(classifyContentType(c.type), c.kind) << c.type;
}

TEST(Bitrate, Table)
{
    struct Case {
        const char *value;
        std::optional<int> kbps;
    };
    const Case cases[] = { { "128", 128 }, { " 96 ", 96 }, { "128,128", 128 }, { "", std::nullopt },
        { "abc", std::nullopt }, { "0", std::nullopt }, { "99999999", std::nullopt } };
    for (const auto &c : cases)
        EXPECT_EQ(parseBitrate(c.value), c.kbps) << c.value;
}

TEST(Metaint, Table)
{
    const struct {
        const char *value;
        std::size_t metaint;
    } cases[] = { { "16000", 16000 }, { " 8192 ", 8192 }, { "1048576", 1048576 }, { "1048577", 0 },
        { "0", 0 }, { "4294967297", 0 }, { "-5", 0 }, { "16000abc", 0 }, { "", 0 },
        { "99999999999999999999999", 0 } };
    for (const auto &c : cases)
        EXPECT_EQ(parseMetaint(c.value), c.metaint) << c.value;
}
