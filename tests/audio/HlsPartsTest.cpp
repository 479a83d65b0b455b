// The pure parts of HLS playback: ID3 titles, ADTS headers, the choice of a variant.

#include "Adts.h"
#include "HlsPlaylist.h"
#include "Id3Title.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace audio::detail;

namespace {

// ID3 syncsafe integer: 7 bits in each of four bytes, highest first, with every top bit clear, so
// 300 becomes 0, 0, 2, 44.
std::string syncsafe(std::uint32_t v)
{
    return { char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F),
        char(v & 0x7F) };
}

// Writes the low `bytes` bytes of v, most significant first: bigEndian(300, 3) gives 0, 1, 44.
std::string bigEndian(std::uint32_t v, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += char((v >> (8 * i)) & 0xFF);
    return out;
}

// Frame layout by tag version: 2.2 has a three-letter id and a 3-byte size. 2.3 has a 4-byte plain
// size and 2.4 a syncsafe size, each followed by two zero flag bytes.
std::string frame(int major, const std::string &id, const std::string &data)
{
    if (major == 2)
        return id + bigEndian(std::uint32_t(data.size()), 3) + data;
    if (major == 3)
        return id + bigEndian(std::uint32_t(data.size()), 4) + std::string(2, '\0') + data;
    return id + syncsafe(std::uint32_t(data.size())) + std::string(2, '\0') + data;
}

// Tag head: "ID3", the major version, revision 0, the flags, then the syncsafe size of what
// follows the 10-byte head.
std::string tag(int major, const std::string &frames, unsigned char flags = 0)
{
    return std::string("ID3") + char(major) + '\0' + char(flags)
            + syncsafe(std::uint32_t(frames.size())) + frames;
}

// The first byte of a text frame names its encoding: 0 is Latin-1, 3 is UTF-8, and 1 is UTF-16
// with a byte-order mark, here little-endian.
std::string latin1(const std::string &s)
{
    return '\0' + s;
}
std::string utf8(const std::string &s)
{
    return '\3' + s;
}
std::string utf16le(const std::u16string &s)
{
    std::string out = "\1\xFF\xFE";
    for (char16_t c : s)
        out += std::string { char(c & 0xFF), char(c >> 8) };
    return out;
}

} // namespace

TEST(Id3Title, TagLength)
{
    struct Case {
        std::string bytes;
        std::size_t length;
    };
    // Written with an explicit length because of its zero byte; each case adds the flags byte and
    // four size bytes. The expected length is the 10-byte head plus the stored size, plus 10 with
    // the footer flag, and 0 for bytes that are no valid ID3v2 tag.
    const std::string head = std::string("ID3\4\0", 5);
    const Case cases[] = {
        { head + '\0' + syncsafe(100), 110 },
        { head + '\x10' + syncsafe(100), 120 }, // with a footer
        { std::string("ID3\3\0\0", 6) + syncsafe(300), 310 },
        { std::string("ID3\5\0\0", 6) + syncsafe(100), 0 }, // no such version
        { head + '\0' + std::string("\0\0\x80\0", 4), 0 }, // not syncsafe
        { head + '\0' + std::string("\0\0\0", 3), 0 }, // too short to tell
        { "TAG title of an ID3v1 tag", 0 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(id3TagLength(c.bytes), c.length) << c.bytes;
}

TEST(Id3Title, MetaTexts)
{
    // A transport-stream timestamp frame; the explicit lengths keep its zero bytes. On its own it
    // yields no text.
    const std::string appleTime = frame(4, "PRIV",
            std::string("com.apple.streaming.transportStreamTimestamp\0", 45)
                    + std::string("\0\0\0\0\0\0\x10\0", 8));
    // A 2.4 extended header: its syncsafe size 6 counts itself, then comes one flag byte with no
    // flags set. The tag flag 0x40 announces it.
    const std::string extended = syncsafe(6) + std::string("\1\0", 2);
    struct Case {
        const char *name;
        std::string tag;
        std::optional<std::string> meta;
    };
    // The expectations set the rules. Artist and title join as "Artist - Title" in ICY form, and a
    // TXXX described StreamTitle wins over TIT2. ICY text found in PRIV or TXXX is kept as sent,
    // and several TPE1 values join with '/'. Cut-short tags or a lone timestamp give nothing.
    const Case cases[] = {
        { "artist and title, 2.4 UTF-8",
                tag(4,
                        appleTime + frame(4, "TIT2", utf8("Title"))
                                + frame(4, "TPE1", utf8("Artist"))),
                "StreamTitle='Artist - Title';" },
        { "2.3 UTF-16 with mark", tag(3, frame(3, "TIT2", utf16le(u"\u00DCber"))),
                "StreamTitle='\xC3\x9C"
                "ber';" },
        { "2.2 Latin-1",
                tag(2, frame(2, "TT2", latin1("Caf\xE9")) + frame(2, "TP1", latin1("Art"))),
                "StreamTitle='Art - Caf\xC3\xA9';" },
        { "TXXX described StreamTitle",
                tag(4,
                        frame(4, "TXXX", utf8(std::string("StreamTitle\0A - B", 17)))
                                + frame(4, "TIT2", utf8("Other"))),
                "StreamTitle='A - B';" },
        { "ICY text in PRIV",
                tag(4,
                        frame(4, "PRIV",
                                std::string("com.example\0StreamTitle='X - Y';StreamUrl='';", 46))),
                "StreamTitle='X - Y';StreamUrl='';" },
        { "ICY text in TXXX",
                tag(3, frame(3, "TXXX", latin1(std::string("\0StreamTitle='Z';", 17)))),
                "StreamTitle='Z';" },
        { "only the time stamp", tag(4, appleTime), std::nullopt },
        { "title alone", tag(4, frame(4, "TIT2", latin1("Only"))), "StreamTitle='Only';" },
        { "several artists",
                tag(4,
                        frame(4, "TPE1", utf8(std::string("A\0B", 3)))
                                + frame(4, "TIT2", utf8("T"))),
                "StreamTitle='A/B - T';" },
        { "frame longer than the tag", tag(4, frame(4, "TIT2", utf8("Title"))).substr(0, 20),
                std::nullopt },
        { "unsynchronised 2.3: the frame counts the bytes before the scheme",
                tag(3, "TIT2" + bigEndian(3, 4) + std::string("\0\0\0\xFF\0\xE0", 6), 0x80),
                "StreamTitle='\xC3\xBF\xC3\xA0';" },
        { "extended header", tag(4, extended + frame(4, "TIT2", utf8("Ext")), 0x40),
                "StreamTitle='Ext';" },
        { "no tag at all", std::string("\x47\x40\x00\x10", 4) + std::string(200, '\xFF'),
                std::nullopt },
    };
    // In the unsynchronised case, the size 3 counts the encoding byte, 0xFF and 0xE0 as they were
    // before a zero was stored after 0xFF, so both title bytes are read as Latin-1.
    for (const auto &c : cases)
        EXPECT_EQ(id3Meta(c.tag), c.meta) << c.name;
}

// Timed metadata may lack its first five bytes ("ID3" and the version bytes), and then starts at
// the flags byte. The 2.3 frame size 201 is a plain number whose last byte has its top bit set, so
// it must not be read as syncsafe even with the version gone. 40 zero bytes give nothing.
TEST(Id3Title, TimedPacketsWithAndWithoutTheirFirstFiveBytes)
{
    const std::string v4 =
            tag(4, frame(4, "TIT2", utf8("Title")) + frame(4, "TPE1", utf8("Artist")));
    const std::string v3 = tag(3, frame(3, "TIT2", latin1(std::string(200, 'x'))));
    EXPECT_EQ(timedId3Meta(v4), "StreamTitle='Artist - Title';");
    EXPECT_EQ(timedId3Meta(v4.substr(5)), "StreamTitle='Artist - Title';");
    EXPECT_EQ(timedId3Meta(v3.substr(5)), "StreamTitle='" + std::string(200, 'x') + "';")
            << "sizes as 2.3 writes them";
    EXPECT_EQ(timedId3Meta(std::string(40, '\0')), std::nullopt);
}

// adtsHeader gives the 7-byte header for `payload` audio bytes described by the config, or nothing
// when ADTS cannot express it. The 13-bit frame length includes the header, so 8185 + 7 = 8192 is
// one too many, and the largest size_t would wrap once the header is added.
TEST(Adts, HeaderFromAudioSpecificConfig)
{
    using Header = std::array<std::uint8_t, 7>;
    struct Case {
        const char *name;
        std::vector<std::uint8_t> config;
        std::size_t payload;
        std::optional<Header> header;
    };
    const Case cases[] = {
        { "AAC LC 44.1 kHz stereo", { 0x12, 0x10 }, 100,
                Header { 0xFF, 0xF1, 0x50, 0x80, 0x0D, 0x7F, 0xFC } },
        { "HE-AAC signalled explicitly: its core", { 0x2B, 0x11, 0x88 }, 100,
                Header { 0xFF, 0xF1, 0x58, 0x80, 0x0D, 0x7F, 0xFC } },
        { "object type ADTS cannot name", { 0xBA, 0x10 }, 100, std::nullopt },
        { "explicit sampling rate", { 0x17, 0x80, 0, 0, 0 }, 100, std::nullopt },
        { "frame too long", { 0x12, 0x10 }, 8185, std::nullopt },
        { "config cut short", { 0x12 }, 100, std::nullopt },
        { "channel configuration ADTS cannot name (6.1)", { 0x12, 0x5D }, 100, std::nullopt },
        { "frame size that wraps around with the header", { 0x12, 0x10 },
                std::numeric_limits<std::size_t>::max(), std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(adtsHeader(c.config.data(), c.config.size(), c.payload), c.header) << c.name;
    // startsWithAdts refuses the MP3 frame start and needs all seven bytes: the same header cut to
    // six is refused.
    const std::uint8_t adts[] = { 0xFF, 0xF1, 0x50, 0x80, 0x0D, 0x7F, 0xFC };
    const std::uint8_t mp3[] = { 0xFF, 0xFB, 0x90, 0x64, 0, 0, 0 };
    EXPECT_TRUE(startsWithAdts(adts, sizeof adts));
    EXPECT_FALSE(startsWithAdts(mp3, sizeof mp3));
    EXPECT_FALSE(startsWithAdts(adts, 6));
}

// The cases hold these rules. Audio-only variants win by highest BANDWIDTH over any with video,
// variants without CODECS count by bandwidth alone, and video without mp4a is skipped. A
// DEFAULT=YES rendition of the variant's AUDIO group gives the URL while the bandwidth stays the
// variant's. Addresses resolve against the master: a bare name into its folder, a leading slash
// onto its host. An ftp address or a line that is no URL is skipped. CR LF and LF line ends both
// work.
TEST(HlsPlaylist, VariantChoice)
{
    const std::string base = "http://radio.example/hls/master.m3u8";
    struct Case {
        const char *name;
        std::string master;
        std::optional<std::string> url;
        std::int64_t bandwidth;
    };
    const Case cases[] = {
        { "highest of the audio variants, in any order",
                "#EXTM3U\r\n#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.2\"\r\nhigh/"
                "live.m3u8\r\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.5\"\r\nlow/live.m3u8\r\n",
                "http://radio.example/hls/high/live.m3u8", 128000 },
        { "audio alone before video, however wide",
                "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720,CODECS=\"avc1."
                "4d401f,mp4a.40.2\"\nv.m3u8\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=96000,CODECS=\"mp4a.40.2\"\nhttps://cdn.example/"
                "a.m3u8\n",
                "https://cdn.example/a.m3u8", 96000 },
        { "no CODECS: the widest",
                "#EXTM3U\n#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=56000\n/s/"
                "56.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=320000\n/s/320.m3u8\n",
                "http://radio.example/s/320.m3u8", 320000 },
        { "video without audio is passed over",
                "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=900000,CODECS=\"avc1.4d401f\"\nv.m3u8\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=800000,CODECS=\"avc1.4d401f,mp4a.40.2\"\nav.m3u8\n",
                "http://radio.example/hls/av.m3u8", 800000 },
        { "nothing with audio",
                "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=900000,CODECS=\"avc1.4d401f\"\nv.m3u8\n",
                std::nullopt, 0 },
        { "the default audio rendition stands for its variant",
                "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"en\",DEFAULT=NO,URI="
                "\"audio/en.m3u8\"\n"
                "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"de\",DEFAULT=YES,URI=\"audio/"
                "de.m3u8\"\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=700000,CODECS=\"avc1.4d401f,mp4a.40.2\",AUDIO="
                "\"aud\"\nv.m3u8\n",
                "http://radio.example/hls/audio/de.m3u8", 700000 },
        { "junk addresses are no variants",
                "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=500000\nftp://x/"
                "y.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=400000\nbad url\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=100000\nok.m3u8\n",
                "http://radio.example/hls/ok.m3u8", 100000 },
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(isHlsMaster(c.master)) << c.name;
        const std::optional<HlsVariant> v = chooseHlsVariant(c.master, base);
        ASSERT_EQ(v.has_value(), c.url.has_value()) << c.name;
        if (v) {
            EXPECT_EQ(v->url, *c.url) << c.name;
            EXPECT_EQ(v->bandwidth, c.bandwidth) << c.name;
        }
    }
    // A media playlist, with segments and no variant list, is no master.
    EXPECT_FALSE(isHlsMaster("#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6,\nseg1.ts\n"));
}
