/*
 * Tests the ICY stream helpers: IcyDemuxer, which splits a body of audio with a metadata block
 * after every metaint audio bytes, and the free functions that judge a block and parse status
 * lines, headers, content types, bitrates and metaint values. The helpers in the anonymous
 * namespace build wire bytes. A block is one length byte counting 16-byte units, followed by the
 * padded text. feedInChunks cuts a wire into equal chunks and records both callbacks in order, so
 * each demuxer test can show that the result does not depend on where the chunks end. The parsers
 * are driven by tables of cases.
 */
#include "IcyProtocol.h"

#include <gtest/gtest.h>

using namespace audio::detail;

namespace {

// Builds a block as a server sends it: the unit count, then the text padded with NULs. An empty
// text gives the single zero byte of an empty block.
std::string metaBlock(const std::string &text)
{
    // Rounds up to whole 16-byte units: 18 bytes of text give 2 units, so the block is 1 + 32
    // bytes. The char cast holds counts up to 255 only.
    const std::size_t blocks = (text.size() + 15) / 16;
    std::string b(1, char(blocks));
    b += text;
    b.append(blocks * 16 - text.size(), '\0');
    return b;
}

// The text padded to a multiple of 16 bytes: a block without its length byte.
std::string padded(const std::string &text)
{
    return metaBlock(text).substr(1);
}

// A block whose length byte announces `announced` bytes while it carries the text padded
// to a multiple of 16 only.
std::string lyingBlock(const std::string &text, std::size_t announced)
{
    std::string b = metaBlock(text);
    // The integer division drops any remainder, so 64 announces 4 units while the block carries 3
    // (48 bytes).
    b[0] = char(announced / 16);
    return b;
}

// The record of one feedInChunks run.
struct Split {
    std::vector<std::string> pieces; // audio pieces and "#meta" markers in order
    std::string audio;
    bool inStep = true; // what the last feed returned
    // Lets a test prove that once the demuxer reports it is out of step, no later feed reports it
    // in step again.
    bool relapsed = false; // a feed returned true after one had returned false
};

Split feedInChunks(IcyDemuxer &d, const std::string &wire, std::size_t chunk)
{
    Split out;
    // The last chunk is shorter when the wire size is not a multiple of chunk.
    for (std::size_t pos = 0; pos < wire.size(); pos += chunk) {
        const std::string part = wire.substr(pos, chunk);
        const bool inStep = d.feed(
                part.data(), part.size(),
                [&](const char *p, std::size_t n) {
                    out.audio.append(p, n);
                    // A new audio piece starts only at the beginning or after a metadata marker.
                    // Audio from consecutive callbacks therefore merges, and the pieces alternate
                    // between audio runs and markers however the wire was chunked.
                    if (out.pieces.empty() || out.pieces.back().starts_with('#'))
                        out.pieces.emplace_back();
                    out.pieces.back().append(p, n);
                },
                [&](std::string t) { out.pieces.push_back("#" + t); });
        // Turns true the first time a feed returns true after an earlier one returned false.
        out.relapsed = out.relapsed || (inStep && !out.inStep);
        out.inStep = inStep;
    }
    return out;
}

} // namespace

TEST(IcyDemuxer, SplitsAudioAndMetadataWhateverTheChunking)
{
    const std::string a(10, 'a'), b(10, 'b'), c(4, 'c');
    // With metaint 10 the wire is 10 audio bytes, a 33-byte block, 10 audio bytes, an empty block
    // (a zero length byte) and 4 audio bytes.
    const std::string wire = a + metaBlock("StreamTitle='One';") + b + std::string(1, '\0') + c;
    // Chunk sizes below, equal to and above metaint put the chunk boundaries inside audio, on a
    // length byte and inside a block.
    for (std::size_t chunk : { 1u, 3u, 7u, 10u, 11u, 64u }) {
        IcyDemuxer d(10);
        const Split s = feedInChunks(d, wire, chunk);
        EXPECT_EQ(s.audio, a + b + c) << "chunk " << chunk;
        // The title change separates pieces: nothing of "a" is in the piece after it.
        std::string before;
        for (const auto &p : s.pieces) {
            if (p.starts_with('#')) {
                EXPECT_EQ(p, "#StreamTitle='One';");
                // Everything before the first marker is collected here, so no byte of a may appear
                // after the title change.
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
    // Two empty blocks. A chunk of 5 holds exactly 4 audio bytes and one length byte.
    const std::string wire = std::string("abcd") + '\0' + "efgh" + '\0';
    const Split s = feedInChunks(d, wire, 5);
    EXPECT_EQ(s.audio, "abcdefgh");
    EXPECT_TRUE(s.inStep);
    for (const auto &p : s.pieces)
        EXPECT_FALSE(p.starts_with('#'));
}

TEST(IcyDemuxer, LargestBlockOf4080Bytes)
{
    // 13 + 4065 + 2 = 4080 = 255 × 16, the most a one-byte count can announce, so metaBlock adds
    // no padding.
    const std::string text = "StreamTitle='" + std::string(4080 - 15, 'x') + "';";
    ASSERT_EQ(text.size(), 4080u);
    IcyDemuxer d(3);
    const Split s = feedInChunks(d, "abc" + metaBlock(text) + "def", 1000);
    EXPECT_EQ(s.audio, "abcdef");
    // Three pieces: "abc", the marker and "def".
    ASSERT_EQ(s.pieces.size(), 3u);
    EXPECT_EQ(s.pieces[1], "#" + text);
}

TEST(IcyDemuxer, TruncatedBlockGivesNoEvent)
{
    IcyDemuxer d(2);
    std::string wire = "ab" + metaBlock("StreamTitle='Cut';");
    // Leaves 27 of the block's 32 announced bytes, with nothing after them.
    wire.resize(wire.size() - 5); // the connection ends inside the block
    const Split s = feedInChunks(d, wire, 4);
    EXPECT_EQ(s.audio, "ab");
    // Only the audio piece: a partial block raises no event.
    EXPECT_EQ(s.pieces.size(), 1u);
    EXPECT_TRUE(s.inStep) << "a block that is not whole yet is no lie";
}

// Blocks as servers send them (padding included), and what a length byte that lied leaves
// in a block: the padding followed by the next audio bytes, a text cut short, audio.
TEST(MetaBlock, InStepOrNot)
{
    // The 16 bytes that stand for audio in the out-of-step cases below.
    const std::string frame("\xFF\xFB\x90\x64\x00\x0F\xF0\x00\x00\x69\x00\x00\x00\x08\x00\x00", 16);
    // Fills exactly kMaxMetaBlock bytes with a title whose closing quote never comes. The case
    // below still counts it as in step.
    const std::string full = "StreamTitle='" + std::string(kMaxMetaBlock - 13, 'x');
    const struct {
        const char *name;
        std::string block;
        bool inStep;
    } cases[] = {
        // What real servers send.
        { "empty", "", true },
        { "padding only", std::string(16, '\0'), true },
        { "empty title", padded("StreamTitle='';"), true },
        { "title and url", padded("StreamTitle='Artist - Song';StreamUrl='';"), true },
        { "semicolon in the title", padded("StreamTitle='A - B; C';StreamUrl='';"), true },
        { "quotes in the title", padded("StreamTitle='Guns N' Roses - Sweet Child o' Mine';"),
                true },
        { "'; in the title", padded("StreamTitle='Rock';n';Roll';StreamUrl='x';"), true },
        { "Latin-1", padded("StreamTitle='Mot\xF6rhead - \xC4rger in M\xFCnchen, Gru\xDF';"),
                true },
        { "Windows-1252 quotes", padded("StreamTitle='\x93Hey\x94 \x96 \x80 5';"), true },
        { "UTF-8", padded("StreamTitle='Mot\xC3\xB6rhead \xE2\x80\x93 \xF0\x9F\x8E\xB8';"), true },
        { "HTML entities", padded("StreamTitle='Mot&#246;rhead &amp; Friends &#x2013; Live';"),
                true },
        { "more keys",
                padded("StreamTitle='X';StreamUrl='http://example.org/?a=b&c=d';adw_ad='true';"
                       "durationMilliseconds='30000';insertionType='midroll';"),
                true },
        { "no last ;", padded("StreamTitle='No end'"), true },
        { "blanks between pairs", padded(" StreamTitle='X'; StreamUrl='';  "), true },
        { "line end in the title", padded("StreamTitle='Artist - Title\r\n';"), true },
        { "cut off in the largest block", full, true },
        { "exactly 16 bytes", "StreamTitle='A';", true },
        // Out of step.
        { "padding, then audio", padded("StreamTitle='A';") + std::string(16, '\0') + frame,
                false },
        { "text, then audio", "StreamTitle='0123456789abcdefghijklmnopqrs';" + frame.substr(0, 4),
                false },
        { "text, then printable audio", "StreamTitle='0123456789';\xE4\xBF\xA1x=\x9A'z", false },
        { "cut short", "StreamTitle='A rather long title, cut o", false },
        { "audio", frame + frame, false },
        { "audio of printable bytes",
                "\xFF\xFB\x90\x64q\xA3\x88\xC1\xE2\xB0\xB0" + std::string(5, '\0'), false },
        { "junk", std::string("\x01\xFFgarbage\x7F;;'", 12), false },
        { "control byte in the title", padded("StreamTitle='A\x01Z';"), false },
        { "DEL in the title", padded("StreamTitle='A\x7F';"), false },
        { "no quote", padded("StreamTitle=Song;"), false },
        { "text before the pairs", padded("Now: StreamTitle='X';"), false },
        { "largest block without a pair", std::string(kMaxMetaBlock, 'x'), false },
    };
    // Each block is judged without its length byte, the way the demuxer holds it after reading the
    // announced count.
    for (const auto &c : cases)
        EXPECT_EQ(isMetaBlockInStep(c.block), c.inStep) << c.name;
}

// A length byte that lies (too long: the next audio bytes are read as metadata; too short:
// the rest of the text would be read as audio) ends the demuxing at that block, whatever
// the chunking: the audio before it comes out whole, nothing after it does.
TEST(IcyDemuxer, StopsAtABlockWhoseLengthLied)
{
    const std::string a(10, 'a'), b(10, 'b'), c(10, 'c');
    // 38 bytes round up to 3 units.
    const std::string text = "StreamTitle='Lying Length - Part Two';"; // 38 bytes: 48 with padding
    const struct {
        const char *name;
        std::string block;
    } cases[] = {
        { "announces 64, sends 48", lyingBlock(text, 64) },
        { "announces 32, sends 48", lyingBlock(text, 32) },
    };
    // Announcing 4 units makes the demuxer take 16 bytes of c as metadata. Announcing 2 units
    // leaves 16 bytes of text to be read as audio.
    for (const auto &lie : cases) {
        // The server goes on in its own step after the lie.
        const std::string wire = a + metaBlock("StreamTitle='One';") + b + lie.block + c
                + metaBlock("StreamTitle='Three';") + a;
        // The chunk sizes include 48, the size of the lying block's text, and 29, which does not
        // divide the wire evenly.
        for (std::size_t chunk : { 1u, 5u, 10u, 29u, 48u, 1000u }) {
            IcyDemuxer d(10);
            const Split s = feedInChunks(d, wire, chunk);
            // Only a and b come out: neither c nor the block after the lie is delivered.
            EXPECT_EQ(s.audio, a + b) << lie.name << ", chunk " << chunk;
            // The last piece being b shows that no marker was emitted for the lying block.
            EXPECT_EQ(s.pieces.back(), b)
                    << lie.name << ", chunk " << chunk << ": no event after the lie";
            EXPECT_FALSE(s.inStep) << lie.name << ", chunk " << chunk;
            EXPECT_FALSE(s.relapsed) << lie.name << ", chunk " << chunk;
            // The demuxer's own state matches the value the last feed returned.
            EXPECT_FALSE(d.inStep());
        }
    }
}

TEST(IcyDemuxer, ZeroMetaintPassesThrough)
{
    // A metaint of 0 turns demuxing off, so the byte 0x01, which would otherwise be read as a
    // length byte, passes through with the rest.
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
    // Both HTTP and ICY are accepted in any letter case, and the code must be exactly three
    // digits: 20 and 2000 are rejected.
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
    // A status line and a line without a colon are mixed in. Names match without regard to case,
    // values are trimmed, and the first of two icy-name lines wins.
    const std::vector<std::string> lines = { "ICY 200 OK", "icy-name:  Radio Eins ",
        "Content-Type: audio/mpeg", "ICY-METAINT:16000", "icy-name: second", "broken line" };
    // The value keeps its inner space but loses the blanks around it.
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
    // Matching ignores letter case and the parameters after a semicolon. An empty or unlisted type
    // gives Unknown.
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
    // A list such as "128,128" yields its first value. Zero, text and an out-of-range number give
    // no bitrate.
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
    // 1048576 is accepted and 1048577 is not. Any rejected value, including trailing text, a sign
    // or an overflow, yields 0, the same value that turns demuxing off.
    for (const auto &c : cases)
        EXPECT_EQ(parseMetaint(c.value), c.metaint) << c.value;
}
