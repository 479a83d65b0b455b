// HLS stations through the engine, on the no-sound device: ffmpeg writes live HLS (1-second
// segments, a sliding playlist) into a folder that the fixture server serves.

#include "EngineFixture.h"
#include "HlsWriter.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace test;
using namespace std::chrono_literals;

namespace {

// Requests of segments (not playlists) whose path starts with `prefix`.
int segmentRequests(const FixtureServer &s, const std::string &prefix)
{
    int n = 0;
    for (const auto &r : s.requests())
        n += r.path.rfind(prefix, 0) == 0 && r.path.find("/seg") != std::string::npos;
    return n;
}

int requestsUnder(const FixtureServer &s, const std::string &prefix)
{
    int n = 0;
    for (const auto &r : s.requests())
        n += r.path.rfind(prefix, 0) == 0;
    return n;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// At the live end of a playlist written in 1-second segments the engine waits for each
// new segment; under a loaded machine the tests' usual time-out of 1.5 s would take a late
// one for a stall.
class HlsEngineTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        audio::SetConfig(audio::CONFIG_NET_TIMEOUT, 4000);
    }
};

bool levelNearHalf(audio::HSTREAM h)
{
    const audio::DWORD level = audio::ChannelGetLevel(h);
    return level != audio::DWORD(-1) && (level & 0xFFFF) > 14000 && (level >> 16) > 14000;
}

struct LiveCase {
    const char *name;
    HlsVariantSpec spec;
};

void PrintTo(const LiveCase &c, std::ostream *os)
{
    *os << c.name;
}

class HlsLiveTest : public HlsEngineTest, public ::testing::WithParamInterface<LiveCase> { };

} // namespace

TEST_P(HlsLiveTest, PlaysAndEndsOnceThePlaylistStopsGrowing)
{
    HlsWriter writer(
            { GetParam().spec }, 5.0); // then the playlist stays as it is, without an end tag
    server.serveFolder("/live/", writer.dir() + "/live");
    ASSERT_TRUE(writer.waitForSegments("live", 2));

    Recorder rec;
    const audio::HSTREAM h = create(server.url("/live/live.m3u8"), &rec);
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();
    const auto http = tagList(audio::ChannelGetTags(h, audio::TAG_HTTP));
    ASSERT_FALSE(http.empty());
    EXPECT_EQ(http.front(), "HTTP/1.1 200 OK");
    EXPECT_NE(std::find(http.begin(), http.end(), "Content-Type: application/vnd.apple.mpegurl"),
            http.end());
    EXPECT_EQ(audio::StreamGetFilePosition(h, audio::FILEPOS_CONNECTED), 1u);
    // What the player's buffering rule reads: the buffer fills towards its end.
    const audio::QWORD end = audio::StreamGetFilePosition(h, audio::FILEPOS_END);
    ASSERT_GT(end, 0u);
    EXPECT_TRUE(eventually([&] {
        return audio::StreamGetFilePosition(h, audio::FILEPOS_BUFFER) * 100 > end * 65;
    }));

    ASSERT_NE(audio::ChannelSetSync(h, audio::SYNC_END, 0, &Recorder::end, &rec), 0u);
    ASSERT_TRUE(audio::ChannelPlay(h, false));
    EXPECT_TRUE(eventually([&] { return levelNearHalf(h); }));
    ASSERT_TRUE(rec.waitFor([&] { return rec.ends == 1; }, 25s));

    std::lock_guard lock(rec.mutex);
    ASSERT_FALSE(rec.headers.empty());
    EXPECT_EQ(rec.headers.front(), "HTTP/1.1 200 OK");
    EXPECT_TRUE(rec.data.empty()) << "segment bytes are no stream to record";
    EXPECT_EQ(rec.downloadEnds, 1);
    EXPECT_GE(segmentRequests(server, "/live/"), 3);
}

INSTANTIATE_TEST_SUITE_P(Segments, HlsLiveTest,
        ::testing::Values(
                LiveCase { "AacInMpegTs", { "live", liveSine(1000), "-c:a aac -b:a 128k", false } },
                LiveCase { "Mp3InMpegTs",
                        { "live", liveSine(1000), "-c:a libmp3lame -b:a 128k", false } },
                LiveCase { "AacInFragmentedMp4",
                        { "live", liveSine(1000), "-c:a aac -b:a 128k", true } }),
        [](const auto &param) { return std::string(param.param.name); });

TEST_F(HlsEngineTest, MasterPlaylistFetchesOnlyItsHighestVariant)
{
    HlsWriter writer({ { "low", liveSine(440), "-c:a aac -b:a 64k" },
            { "high", liveSine(1000), "-c:a aac -b:a 128k" } });
    server.serveFolder("/low/", writer.dir() + "/low");
    server.serveFolder("/high/", writer.dir() + "/high");
    // The higher variant is named second and reached through a redirect: its segments are
    // addressed relative to where the redirect led.
    const std::string master =
            "#EXTM3U\n#EXT-X-VERSION:3\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=70000,CODECS=\"mp4a.40.2\"\nlow/live.m3u8\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=140000,CODECS=\"mp4a.40.2\"\ngo-high.m3u8\n";
    server.route("/master.m3u8", [=](const FixtureServer::Request &, FixtureServer::Connection &c) {
        c.send(responseHead("HTTP/1.1 200 OK",
                { "Content-Type: application/x-mpegURL",
                        "Content-Length: " + std::to_string(master.size()) }));
        c.send(master);
    });
    server.route("/go-high.m3u8", [](const FixtureServer::Request &, FixtureServer::Connection &c) {
        c.send(responseHead(
                "HTTP/1.1 302 Found", { "Location: /high/live.m3u8", "Content-Length: 0" }));
    });
    ASSERT_TRUE(writer.waitForSegments("low", 2));
    ASSERT_TRUE(writer.waitForSegments("high", 2));

    const audio::HSTREAM h = create(server.url("/master.m3u8"));
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();
    ASSERT_TRUE(audio::ChannelPlay(h, false));
    EXPECT_TRUE(eventually([&] { return levelNearHalf(h); }));
    EXPECT_GT(segmentRequests(server, "/high/"), 0);
    EXPECT_EQ(requestsUnder(server, "/low/"), 0);
    EXPECT_TRUE(audio::StreamFree(h));
}

TEST_F(HlsEngineTest, MissingSegmentIsSkipped)
{
    HlsWriter writer({ { "live", liveSine(1000), "-c:a aac -b:a 128k" } }, 6.0);
    server.route("/live/seg2.ts", [](const FixtureServer::Request &, FixtureServer::Connection &c) {
        c.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    server.serveFolder("/live/", writer.dir() + "/live");
    ASSERT_TRUE(writer.waitForSegments("live", 2)); // playback starts at the first segment

    Recorder rec;
    const audio::HSTREAM h = create(server.url("/live/live.m3u8"), &rec);
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();
    audio::ChannelSetSync(h, audio::SYNC_END, 0, &Recorder::end, &rec);
    ASSERT_TRUE(audio::ChannelPlay(h, false));
    ASSERT_TRUE(rec.waitFor([&] { return rec.ends == 1; }, 25s));
    EXPECT_GE(server.hits("/live/seg2.ts"), 1);
    EXPECT_GE(server.hits("/live/seg3.ts"), 1) << "went on after the missing one";
    EXPECT_GE(server.hits("/live/seg4.ts"), 1);
}

namespace {

struct GoneCase {
    const char *name;
    bool stall; // the server keeps the reload's connection silent instead of answering 404
};

void PrintTo(const GoneCase &c, std::ostream *os)
{
    *os << c.name;
}

class HlsPlaylistGoneTest : public HlsEngineTest, public ::testing::WithParamInterface<GoneCase> {
protected:
    // The writer's live playlist until `gone` is set, then 404 or a silent reload as the
    // case says; its segments always.
    void servePlaylistUntilGone(const HlsWriter &writer)
    {
        const std::string playlist = writer.dir() + "/live/live.m3u8";
        server.route("/live/live.m3u8",
                [playlist, gone = gone, stall = GetParam().stall](
                        const FixtureServer::Request &, FixtureServer::Connection &c) {
                    if (!*gone) {
                        const std::string body = readFile(playlist);
                        c.send(responseHead("HTTP/1.1 200 OK",
                                { "Content-Type: application/vnd.apple.mpegurl",
                                        "Content-Length: " + std::to_string(body.size()) }));
                        c.send(body);
                    } else if (stall) {
                        c.hold();
                    } else {
                        c.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: "
                               "close\r\n\r\n");
                    }
                });
        server.serveFolder("/live/", writer.dir() + "/live");
    }

    std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>>(false);
};

} // namespace

TEST_P(HlsPlaylistGoneTest, EndsTheStreamLikeADroppedConnection)
{
    HlsWriter writer({ { "live", liveSine(1000), "-c:a aac -b:a 128k" } });
    servePlaylistUntilGone(writer);
    ASSERT_TRUE(writer.waitForSegments("live", 2));

    Recorder rec;
    const audio::HSTREAM h = create(server.url("/live/live.m3u8"), &rec);
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();
    audio::ChannelSetSync(h, audio::SYNC_END, 0, &Recorder::end, &rec);
    ASSERT_TRUE(audio::ChannelPlay(h, false));
    EXPECT_TRUE(eventually([&] { return levelNearHalf(h); }));
    *gone = true;
    // The download ends at the next reload; what was buffered still plays, then END.
    ASSERT_TRUE(rec.waitFor([&] { return rec.downloadEnds == 1; }, 20s));
    ASSERT_TRUE(rec.waitFor([&] { return rec.ends == 1; }, 20s));
}

INSTANTIATE_TEST_SUITE_P(Reload, HlsPlaylistGoneTest,
        ::testing::Values(GoneCase { "NotFound", false }, GoneCase { "Stalled", true }),
        [](const auto &param) { return std::string(param.param.name); });

namespace {

struct ReconnectSyncs {
    std::mutex mutex;
    std::vector<audio::DWORD> data;
    static void sync(audio::HSYNC, audio::DWORD, audio::DWORD d, void *user)
    {
        auto *self = static_cast<ReconnectSyncs *>(user);
        std::lock_guard lock(self->mutex);
        self->data.push_back(d);
    }
    std::vector<audio::DWORD> seen()
    {
        std::lock_guard lock(mutex);
        return data;
    }
};

class HlsReconnectTest : public HlsPlaylistGoneTest {
protected:
    void SetUp() override
    {
        HlsPlaylistGoneTest::SetUp();
        audio::SetConfig(audio::CONFIG_NET_RECONNECT, 5);
        audio::SetConfig(audio::CONFIG_NET_RECONNECT_DELAY, 50);
    }
    void TearDown() override
    {
        HlsPlaylistGoneTest::TearDown();
        audio::SetConfig(audio::CONFIG_NET_RECONNECT_DELAY, 1000);
    }
};

} // namespace

// A playlist that fails for a while (404 or a silent reload) is a break like a dropped
// connection: with STREAM_RECONNECT the playlist is read again and the sound goes on
// in the same stream, with no END.
TEST_P(HlsReconnectTest, APlaylistThatComesBackPlaysOn)
{
    HlsWriter writer({ { "live", liveSine(1000), "-c:a aac -b:a 128k" } });
    servePlaylistUntilGone(writer);
    ASSERT_TRUE(writer.waitForSegments("live", 2));

    Recorder rec;
    ReconnectSyncs syncs;
    const audio::HSTREAM h = audio::StreamCreateURL(server.url("/live/live.m3u8").c_str(), 0,
            audio::STREAM_STATUS | audio::STREAM_BLOCK | audio::STREAM_AUTOFREE
                    | audio::STREAM_RECONNECT,
            &Recorder::download, &rec);
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();
    audio::ChannelSetSync(h, audio::SYNC_END, 0, &Recorder::end, &rec);
    audio::ChannelSetSync(h, audio::SYNC_RECONNECT, 0, &ReconnectSyncs::sync, &syncs);
    ASSERT_TRUE(audio::ChannelPlay(h, false));
    EXPECT_TRUE(eventually([&] { return levelNearHalf(h); }));
    *gone = true;
    ASSERT_TRUE(eventually([&] { return !syncs.seen().empty(); }, 20s)) << "a break was told";
    EXPECT_EQ(syncs.seen().front(), 1u | 5u << 16);
    *gone = false;
    ASSERT_TRUE(eventually([&] { return syncs.seen().back() == 0; }, 20s)) << "the sound came back";
    // Longer than the buffer holds: what plays now came after the break.
    std::this_thread::sleep_for(6s);
    EXPECT_EQ(audio::ChannelIsActive(h), audio::ACTIVE_PLAYING);
    EXPECT_TRUE(eventually([&] { return levelNearHalf(h); }));
    std::lock_guard lock(rec.mutex);
    EXPECT_EQ(rec.downloadEnds, 0);
    EXPECT_EQ(rec.ends, 0);
}

INSTANTIATE_TEST_SUITE_P(Reload, HlsReconnectTest,
        ::testing::Values(GoneCase { "NotFound", false }, GoneCase { "Stalled", true }),
        [](const auto &param) { return std::string(param.param.name); });

namespace {

// A folder of its own for hand-made segments.
class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/kestrune-hls-id3.XXXXXX";
        if (::mkdtemp(tmpl))
            m_path = tmpl;
    }
    ~TempDir()
    {
        if (!m_path.empty())
            std::filesystem::remove_all(m_path);
    }
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

std::vector<std::string> adtsFrames(const std::string &adts)
{
    std::vector<std::string> frames;
    std::size_t pos = 0;
    while (pos + 7 <= adts.size()) {
        const auto *p = reinterpret_cast<const unsigned char *>(adts.data()) + pos;
        const std::size_t length = ((p[3] & 3u) << 11) | (std::size_t(p[4]) << 3) | (p[5] >> 5);
        if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0 || length < 7 || pos + length > adts.size())
            break;
        frames.push_back(adts.substr(pos, length));
        pos += length;
    }
    return frames;
}

std::string syncsafe(std::uint32_t v)
{
    return { char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F),
        char(v & 0x7F) };
}

std::string id3Frame(const std::string &id, const std::string &data)
{
    return id + syncsafe(std::uint32_t(data.size())) + std::string(2, '\0') + data;
}

// The tag an HLS packager puts before each packed-audio segment: the segment's time and the title.
std::string id3Tag(std::int64_t pts90k, const std::string &artist, const std::string &title)
{
    std::string time(8, '\0');
    for (int i = 0; i < 8; ++i)
        time[std::size_t(7 - i)] = char((pts90k >> (8 * i)) & 0xFF);
    const std::string frames =
            id3Frame("PRIV",
                    std::string("com.apple.streaming.transportStreamTimestamp", 44) + '\0' + time)
            + id3Frame("TIT2", "\3" + title) + id3Frame("TPE1", "\3" + artist);
    return std::string("ID3\4\0\0", 6) + syncsafe(std::uint32_t(frames.size())) + frames;
}

// One MPEG-TS segment: the title as timed ID3 at its start, then the AAC frames.
bool writeTsSegment(const std::string &path, const std::vector<std::string> &frames,
        std::size_t first, std::size_t count, const std::string &tag)
{
    AVFormatContext *oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, "mpegts", path.c_str()) < 0)
        return false;
    AVStream *a = avformat_new_stream(oc, nullptr);
    AVStream *d = avformat_new_stream(oc, nullptr);
    a->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    a->codecpar->codec_id = AV_CODEC_ID_AAC;
    a->codecpar->sample_rate = 44100;
    av_channel_layout_default(&a->codecpar->ch_layout, 2);
    d->codecpar->codec_type = AVMEDIA_TYPE_DATA;
    d->codecpar->codec_id = AV_CODEC_ID_TIMED_ID3;
    a->time_base = d->time_base = AVRational { 1, 90000 };
    bool ok = avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0
            && avformat_write_header(oc, nullptr) >= 0;
    AVPacket *pkt = av_packet_alloc();
    const auto put = [&](int stream, const std::string &bytes, std::int64_t pts90k) {
        if (!ok || av_new_packet(pkt, int(bytes.size())) < 0)
            return void(ok = false);
        std::copy(bytes.begin(), bytes.end(), pkt->data);
        pkt->stream_index = stream;
        pkt->pts = pkt->dts =
                av_rescale_q(pts90k, AVRational { 1, 90000 }, oc->streams[stream]->time_base);
        ok = av_write_frame(oc, pkt) >= 0;
        av_packet_unref(pkt);
    };
    const auto ptsOf = [](std::size_t frame) { return std::int64_t(frame) * 1024 * 90000 / 44100; };
    put(1, tag, ptsOf(first));
    for (std::size_t i = first; i < first + count && i < frames.size(); ++i)
        put(0, frames[i], ptsOf(i));
    ok = ok && av_write_trailer(oc) >= 0;
    av_packet_free(&pkt);
    avio_closep(&oc->pb);
    avformat_free_context(oc);
    return ok;
}

struct TitleCase {
    const char *name;
    bool mpegTs; // timed ID3 in MPEG-TS, or a tag before each packed-audio segment
};

void PrintTo(const TitleCase &c, std::ostream *os)
{
    *os << c.name;
}

class HlsTitleTest : public HlsEngineTest, public ::testing::WithParamInterface<TitleCase> { };

} // namespace

TEST_P(HlsTitleTest, Id3TitlesBecomeMetaTagsAndSyncs)
{
    // Four segments of about a second: two of the first title, two of the second. The
    // playlist lists the first two until the syncs are set, then all four and its end.
    const std::vector<std::string> frames = adtsFrames(toneAac(1000, 4.0));
    ASSERT_GE(frames.size(), 4 * 43u);
    TempDir dir;
    std::string playlist =
            "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n";
    const auto publish = [&](const std::string &text) {
        std::ofstream(dir.path() + "/list.tmp") << text;
        std::filesystem::rename(dir.path() + "/list.tmp", dir.path() + "/list.m3u8");
    };
    for (std::size_t s = 0; s < 4; ++s) {
        const std::size_t first = s * 43;
        const std::string tag = s < 2
                ? id3Tag(std::int64_t(first) * 1024 * 90000 / 44100, "First Artist", "One")
                : id3Tag(std::int64_t(first) * 1024 * 90000 / 44100, "Second Artist", "Two");
        const std::string name = "seg" + std::to_string(s) + (GetParam().mpegTs ? ".ts" : ".aac");
        if (GetParam().mpegTs) {
            ASSERT_TRUE(writeTsSegment(dir.path() + "/" + name, frames, first, 43, tag));
        } else {
            std::string body = tag;
            for (std::size_t i = first; i < first + 43; ++i)
                body += frames[i];
            std::ofstream(dir.path() + "/" + name, std::ios::binary) << body;
        }
        playlist += "#EXTINF:0.998,\n" + name + "\n";
        if (s == 1)
            publish(playlist);
    }
    server.serveFolder("/radio/", dir.path());

    Recorder rec;
    const audio::HSTREAM h = create(server.url("/radio/list.m3u8"));
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();
    EXPECT_TRUE(eventually([&] {
        const char *meta = audio::ChannelGetTags(h, audio::TAG_META);
        return meta && std::string(meta) == "StreamTitle='First Artist - One';";
    }));
    audio::ChannelSetSync(h, audio::SYNC_META, 0, &Recorder::meta, &rec);
    audio::ChannelSetSync(h, audio::SYNC_END, 0, &Recorder::end, &rec);
    publish(playlist + "#EXT-X-ENDLIST\n");
    ASSERT_TRUE(audio::ChannelPlay(h, false));
    ASSERT_TRUE(rec.waitFor([&] { return rec.ends == 1; }, 20s));
    std::lock_guard lock(rec.mutex);
    // The first title's event may still be on its way when the syncs are set.
    ASSERT_FALSE(rec.metas.empty());
    EXPECT_EQ(rec.metas.back(), "StreamTitle='Second Artist - Two';");
    EXPECT_EQ(std::count(rec.metas.begin(), rec.metas.end(), rec.metas.back()), 1)
            << "every segment repeats its title: the change counts once";
}

INSTANTIATE_TEST_SUITE_P(Titles, HlsTitleTest,
        ::testing::Values(
                TitleCase { "PackedAudio", false }, TitleCase { "TimedId3InMpegTs", true }),
        [](const auto &param) { return std::string(param.param.name); });
