// The engine against the fixture server, on the no-sound device.

#include "EngineFixture.h"

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <thread>

using namespace test;
using namespace std::chrono_literals;

namespace {

// Metadata for each ICY block index: a title in block 0, another in block 3, and an empty string
// everywhere else.
std::string titleBlockAt(std::size_t block)
{
    if (block == 0)
        return "StreamTitle='First';StreamUrl='';";
    if (block == 3)
        return "StreamTitle='Second';StreamUrl='';";
    return {};
}

} // namespace

TEST_F(EngineTest, IcyStreamDeliversHeadersDataTitlesAndEnd)
{
    const std::string audioBytes = toneMp3(440, 1.5);
    constexpr std::size_t kMetaint = 4096;
    server.route("/icy", [=](const FixtureServer::Request &req, FixtureServer::Connection &c) {
        // The metaint header is sent only when the request asks for metadata; otherwise icy-pub
        // takes the last slot, and the body is the plain audio.
        const bool meta = req.wantsMetadata();
        c.send(responseHead("ICY 200 OK",
                { "icy-name:Test Radio", "icy-br:128", "icy-genre:Test", "Content-Type: audio/mpeg",
                        meta ? "icy-metaint:" + std::to_string(kMetaint) : "icy-pub:0" }));
        // Paced, so that the second title arrives after the syncs are set.
        c.sendPaced(
                meta ? interleaveIcy(audioBytes, kMetaint, titleBlockAt) : audioBytes, 2048, 40ms);
    });
    Recorder rec;
    const audio::HSTREAM h = create(server.url("/icy"), &rec);
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();

    const auto icy = tagList(audio::ChannelGetTags(h, audio::TAG_ICY));
    EXPECT_NE(std::find(icy.begin(), icy.end(), "icy-name:Test Radio"), icy.end());
    EXPECT_NE(std::find(icy.begin(), icy.end(), "icy-br:128"), icy.end());
    const auto http = tagList(audio::ChannelGetTags(h, audio::TAG_HTTP));
    ASSERT_FALSE(http.empty());
    EXPECT_EQ(http.front(), "ICY 200 OK");
    // 128 kbit/s is 128000 / 8 = 16000 bytes a second; 5 seconds of that gives the expected 80000.
    EXPECT_EQ(audio::StreamGetFilePosition(h, audio::FILEPOS_END), 80000u); // 5 s at icy-br 128

    // Both syncs are set before ChannelPlay. The paced sending keeps block 3's title from being
    // read before this point.
    ASSERT_NE(audio::ChannelSetSync(h, audio::SYNC_META, 0, &Recorder::meta, &rec), 0u);
    ASSERT_NE(audio::ChannelSetSync(h, audio::SYNC_END, 0, &Recorder::end, &rec), 0u);
    ASSERT_TRUE(audio::ChannelPlay(h, false));
    // Waits for the end sync before locking rec.mutex. The lock then stays held through all the
    // checks below, so the recorder cannot change meanwhile.
    ASSERT_TRUE(rec.waitFor([&] { return rec.ends == 1; }));

    std::lock_guard lock(rec.mutex);
    ASSERT_FALSE(rec.headers.empty());
    EXPECT_EQ(rec.headers.front(), "ICY 200 OK");
    EXPECT_FALSE(rec.dataBeforeHeader);
    EXPECT_EQ(rec.data, audioBytes); // every audio byte, no metadata byte
    EXPECT_EQ(rec.downloadEnds, 1);
    EXPECT_EQ(rec.callsAfterEnd, 0);
    // The second title is seen exactly where it stood in the stream: after 4 blocks.
    ASSERT_FALSE(rec.metas.empty());
    EXPECT_EQ(rec.metas.back(), "StreamTitle='Second';StreamUrl='';");
    // Block 3's title follows the fourth run of 4096 audio bytes, so 4 * 4096 = 16384 data bytes
    // have been delivered when it is seen.
    EXPECT_EQ(rec.dataAtMeta.back(), 4 * kMetaint);
    // AUTOFREE: the ended stream has freed itself.
    EXPECT_TRUE(eventually([&] {
        audio::ChannelIsActive(h);
        return audio::ErrorGetCode() == audio::ERROR_HANDLE;
    }));
}

// One format row. An empty contentType sends no Content-Type header. icy picks the ICY status line
// over HTTP/1.0. expectedMeta, when set, is the text TAG_META must give during playback.
struct FormatCase {
    const char *name;
    const char *contentType; // "" = none sent
    std::function<std::string()> media;
    bool icy;
    const char *expectedMeta; // in-band title, or nullptr
};

void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << c.name;
}

class FormatTest : public EngineTest, public ::testing::WithParamInterface<FormatCase> { };

TEST_P(FormatTest, DecodesPlaysAndEnds)
{
    const FormatCase &c = GetParam();
    const std::string body = c.media();
    // c and body are captured by value, so the route does not depend on this test's locals.
    server.route("/s", [=](const FixtureServer::Request &, FixtureServer::Connection &conn) {
        std::vector<std::string> headers = { "icy-name:Format" };
        if (*c.contentType)
            headers.push_back(std::string("Content-Type: ") + c.contentType);
        conn.send(responseHead(c.icy ? "ICY 200 OK" : "HTTP/1.0 200 OK", headers));
        conn.send(body);
    });
    Recorder rec;
    // No recorder is passed to create; rec is used only for the end sync.
    const audio::HSTREAM h = create(server.url("/s"));
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();
    audio::ChannelSetSync(h, audio::SYNC_END, 0, &Recorder::end, &rec);
    ASSERT_TRUE(audio::ChannelPlay(h, false));
    // The tone has amplitude 0.5: the level shows about 16384 on both sides.
    audio::DWORD level = 0;
    EXPECT_TRUE(eventually([&] {
        level = audio::ChannelGetLevel(h);
        // The low 16 bits hold the left level and the high 16 bits the right. A 0.5 tone reads
        // about 16384, so both must pass 14000, and the left must stay under 19000.
        return (level & 0xFFFF) > 14000 && (level >> 16) > 14000;
    }));
    EXPECT_LT(level & 0xFFFF, 19000u);
    if (c.expectedMeta) {
        const char *meta = audio::ChannelGetTags(h, audio::TAG_META);
        ASSERT_NE(meta, nullptr);
        EXPECT_STREQ(meta, c.expectedMeta);
    }
    EXPECT_TRUE(rec.waitFor([&] { return rec.ends == 1; }));
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTest,
        ::testing::Values(FormatCase { "Mp3Http10", "audio/mpeg", [] { return toneMp3(440, 1.0); },
                                  false, nullptr },
                FormatCase {
                        "Mp3WithoutType", "", [] { return toneMp3(440, 1.0); }, true, nullptr },
                FormatCase {
                        "AacPlus", "audio/aacp", [] { return toneAac(440, 1.0); }, true, nullptr },
                FormatCase { "AacServedAsMpeg", "audio/mpeg", [] { return toneAac(440, 1.0); },
                        true, nullptr },
                FormatCase { "OggOpusWithTitle", "application/ogg",
                        [] { return toneOpus(440, 1.0, "Artist", "Title"); }, false,
                        "StreamTitle='Artist - Title';" },
                FormatCase { "OggVorbis", "audio/ogg", [] { return toneVorbis(440, 1.0); }, false,
                        nullptr },
                FormatCase {
                        "Flac", "audio/flac", [] { return toneFlac(440, 1.0); }, false, nullptr }),
        [](const auto &param) { return std::string(param.param.name); });

TEST_F(EngineTest, FollowsRedirectsAndKeepsTheFinalHeaders)
{
    // The redirect carries an X-Hop header. After following it, the HTTP tags must start with the
    // final answer's status line and hold no line from the 302.
    serveStream("/final", toneMp3(440, 0.5), "audio/mpeg");
    server.route("/start", [=](const FixtureServer::Request &, FixtureServer::Connection &c) {
        c.send(responseHead(
                "HTTP/1.1 302 Found", { "Location: /final", "Content-Length: 0", "X-Hop: 1" }));
    });
    const audio::HSTREAM h = create(server.url("/start"));
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();
    const auto http = tagList(audio::ChannelGetTags(h, audio::TAG_HTTP));
    ASSERT_FALSE(http.empty());
    EXPECT_EQ(http.front(), "ICY 200 OK");
    for (const auto &line : http)
        EXPECT_NE(line, "X-Hop: 1");
}

TEST_F(EngineTest, PlaylistsOpenTheirFirstWorkingEntry)
{
    serveStream("/live", toneMp3(440, 0.5), "audio/mpeg");
    // dead has no route, so each playlist must skip its first entry and open live.
    const std::string dead = server.url("/dead"), live = server.url("/live");
    struct Case {
        const char *path;
        const char *type;
        std::string body;
    };
    // The last case sends pls content as text/plain, so the body, not the type, must decide that
    // it is a playlist.
    const Case cases[] = {
        { "/list.pls", "audio/x-scpls",
                "[playlist]\nFile1=" + dead + "\nFile2=" + live + "\nNumberOfEntries=2\n" },
        { "/list.m3u", "audio/x-mpegurl", "#EXTM3U\n#EXTINF:-1,x\n" + dead + "\n" + live + "\n" },
        { "/list.asx", "video/x-ms-asf",
                "<asx version=\"3.0\"><entry><ref href=\"" + dead
                        + "\"/></entry><entry><ref href=\"" + live + "\"/></entry></asx>" },
        { "/plain", "text/plain", "[playlist]\nFile1=" + live + "\n" },
    };
    for (const auto &c : cases) {
        server.route(c.path, [c](const FixtureServer::Request &, FixtureServer::Connection &conn) {
            conn.send(responseHead("HTTP/1.1 200 OK",
                    { std::string("Content-Type: ") + c.type,
                            "Content-Length: " + std::to_string(c.body.size()) }));
            conn.send(c.body);
        });
        // Counting /live hits before and after shows that each playlist opened the live entry
        // exactly once.
        const int before = server.hits("/live");
        const audio::HSTREAM h = create(server.url(c.path));
        EXPECT_NE(h, 0u) << c.path << " error " << audio::ErrorGetCode();
        EXPECT_EQ(server.hits("/live"), before + 1) << c.path;
        // Freed before the next case, so every case opens its own stream.
        audio::StreamFree(h);
    }
}

TEST_F(EngineTest, BufferFillsPausesTheTransferAndResumes)
{
    // 8 s of 128 kbit/s: more than the 5 s buffer holds while nothing plays.
    const std::string body = toneMp3(440, 8.0);
    serveStream("/long", body, "audio/mpeg", true, true);
    Recorder rec;
    const audio::HSTREAM h = create(server.url("/long"), &rec);
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();
    // end is the 80000 bytes of 5 s at 16000 bytes a second. Filling the buffer to within 16384
    // bytes of it counts as full.
    const audio::QWORD end = audio::StreamGetFilePosition(h, audio::FILEPOS_END);
    EXPECT_EQ(end, 80000u);
    EXPECT_EQ(audio::StreamGetFilePosition(h, audio::FILEPOS_CONNECTED), 1u);
    ASSERT_TRUE(eventually([&] {
        return audio::StreamGetFilePosition(h, audio::FILEPOS_BUFFER) > end - 16384;
    })) << audio::StreamGetFilePosition(h, audio::FILEPOS_BUFFER)
        << " of " << end << ", downloaded "
        << audio::StreamGetFilePosition(h, audio::FILEPOS_DOWNLOAD);
    // After a pause, the buffer must not pass end, and the download must still be short of the
    // body. This shows that the transfer paused instead of overflowing.
    std::this_thread::sleep_for(200ms);
    EXPECT_LE(audio::StreamGetFilePosition(h, audio::FILEPOS_BUFFER), end);
    EXPECT_LT(audio::StreamGetFilePosition(h, audio::FILEPOS_DOWNLOAD),
            body.size()); // paused, not all read
    ASSERT_TRUE(audio::ChannelPlay(h, false));
    // Playing empties the buffer; the transfer resumes and nothing is lost.
    EXPECT_TRUE(rec.waitFor([&] { return rec.data.size() == body.size(); }, 20s));
    EXPECT_EQ(audio::StreamGetFilePosition(h, audio::FILEPOS_CONNECTED),
            1u); // the server still holds the line
    EXPECT_TRUE(audio::StreamFree(h));
}

TEST_F(EngineTest, StallMidStreamEndsTheDownloadAndPlayback)
{
    serveStream("/stall", toneMp3(440, 0.5), "audio/mpeg", true, true);
    Recorder rec;
    const audio::HSTREAM h = create(server.url("/stall"), &rec);
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();
    audio::ChannelSetSync(h, audio::SYNC_END, 0, &Recorder::end, &rec);
    audio::ChannelPlay(h, false);
    ASSERT_TRUE(rec.waitFor([&] { return rec.ends == 1; }));
    // The stall must also end the download exactly once, not only the playback.
    EXPECT_EQ(rec.downloadEnds, 1);
}

TEST_F(EngineTest, MetadataEdgeCases)
{
    const std::string audioBytes = toneMp3(440, 1.0);
    // 4065 x's plus the 15 characters of StreamTitle=' and '; make exactly 4080 bytes, the 255 *
    // 16 largest block.
    const std::string longTitle = "StreamTitle='" + std::string(4080 - 15, 'x') + "';";
    struct Case {
        const char *path;
        std::function<std::string()> body;
        std::string lastMeta;
        std::size_t audioKept; // bytes the download procedure gets
    };
    const Case cases[] = {
        // The largest block there is: 255 * 16 bytes.
        { "/long-meta",
                [&] {
                    // With i == 1, the long title sits in the second block, after 2 * 2048 audio
                    // bytes.
                    return interleaveIcy(audioBytes, 2048,
                            [&](std::size_t i) { return i == 1 ? longTitle : ""; });
                },
                longTitle, audioBytes.size() },
        // The stream ends inside a block that claims 4080 bytes.
        { "/cut-meta",
                [&] {
                    // Three whole blocks come from interleaveIcy, with a title in block 0 only.
                    std::string s =
                            interleaveIcy(audioBytes.substr(0, 3 * 2048), 2048, [](std::size_t i) {
                                return i == 0 ? std::string("StreamTitle='A';") : "";
                            });
                    // Then 2048 more audio bytes and a length byte of 255, which claims 255 * 16 =
                    // 4080 bytes, but only 100 follow. The download procedure therefore gets 4 *
                    // 2048 audio bytes, and the last title stays A.
                    return s + audioBytes.substr(3 * 2048, 2048) + char(255)
                            + std::string(100, 'y');
                },
                "StreamTitle='A';", 4 * 2048 },
        // Junk in a block: the stream is out of step there and ends (no STREAM_RECONNECT).
        // Neither the junk nor anything after it is taken.
        { "/junk-meta",
                [&] {
                    return interleaveIcy(audioBytes, 2048, [](std::size_t i) {
                        // Block 3 holds 12 bytes that are not a title. The 4 * 2048 audio bytes
                        // before it are kept, and the expected title stays the one from block 0.
                        return i == 0    ? std::string("StreamTitle='A';")
                                : i == 3 ? std::string("\x01\xFFgarbage\x7F;;'", 12)
                                         : std::string();
                    });
                },
                "StreamTitle='A';", 4 * 2048 },
    };
    for (const auto &c : cases) {
        const std::string body = c.body();
        server.route(
                c.path, [body](const FixtureServer::Request &, FixtureServer::Connection &conn) {
                    conn.send(responseHead(
                            "ICY 200 OK", { "Content-Type: audio/mpeg", "icy-metaint:2048" }));
                    conn.send(body);
                });
        Recorder rec;
        const audio::HSTREAM h = create(server.url(c.path), &rec);
        ASSERT_NE(h, 0u) << c.path << " error " << audio::ErrorGetCode();
        audio::ChannelSetSync(h, audio::SYNC_END, 0, &Recorder::end, &rec);
        audio::ChannelPlay(h, false);
        // Waits for the download end before reading TAG_META, then for the playback end before
        // comparing the delivered data.
        ASSERT_TRUE(rec.waitFor([&] { return rec.downloadEnds == 1; })) << c.path;
        const char *meta = audio::ChannelGetTags(h, audio::TAG_META);
        ASSERT_NE(meta, nullptr) << c.path;
        EXPECT_EQ(std::string(meta), c.lastMeta) << c.path;
        EXPECT_TRUE(rec.waitFor([&] { return rec.ends == 1; })) << c.path;
        std::lock_guard lock(rec.mutex);
        // The data must equal exactly the first audioKept bytes of the audio, with no metadata and
        // no junk.
        EXPECT_TRUE(rec.data == audioBytes.substr(0, c.audioKept))
                << c.path << ": " << rec.data.size() << " bytes";
    }
}

void slowMeta(audio::HSYNC sync, audio::DWORD channel, audio::DWORD data, void *user)
{
    // Delays each sync so that newer titles pile up before the older syncs run.
    std::this_thread::sleep_for(2ms); // the syncs lag far behind the titles
    Recorder::meta(sync, channel, data, user);
}

TEST_F(EngineTest, EachMetaSyncReadsItsOwnTitleThoughManyNewerArrived)
{
    // A title in every small block: far more titles arrive at once than the stream
    // keeps, while the syncs run behind. The first blocks have none, so that every
    // title comes after the sync is set.
    constexpr std::size_t kMetaint = 256;
    // Blocks 0 to 31 carry no title, so the stream starts before any title exists.
    constexpr std::size_t kQuietBlocks = 32;
    const auto titleAt = [](std::size_t block) {
        return block < kQuietBlocks ? std::string()
                                    : "StreamTitle='Titel " + std::to_string(block) + "';";
    };
    const std::string audioBytes = toneMp3(440, 1.5);
    const std::string body = interleaveIcy(audioBytes, kMetaint, titleAt);
    // 32 * 257 = 8224 bytes: the audio and the empty blocks sent before the sync is set.
    const std::size_t quietBytes = kQuietBlocks * (kMetaint + 1); // an empty block is one byte
    std::atomic<bool> synced { false };
    server.route("/many", [&](const FixtureServer::Request &, FixtureServer::Connection &c) {
        c.send(responseHead("ICY 200 OK", { "Content-Type: audio/mpeg", "icy-metaint:256" }));
        c.send(std::string_view(body).substr(0, quietBytes));
        // The rest is held back until the sync is set or the server is stopping, so every title
        // arrives after the sync exists.
        while (!synced && !c.stopping())
            std::this_thread::sleep_for(5ms);
        c.send(std::string_view(body).substr(quietBytes));
    });
    Recorder rec;
    const audio::HSTREAM h = create(server.url("/many"));
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();
    ASSERT_NE(audio::ChannelSetSync(h, audio::SYNC_META, 0, &slowMeta, &rec), 0u);
    synced = true;
    std::vector<std::string> expected; // a block after every whole kMetaint bytes
    // One title for each block from 32 up to the last block that follows a whole 256 bytes of
    // audio, in stream order.
    for (std::size_t block = kQuietBlocks; block < audioBytes.size() / kMetaint; ++block)
        expected.push_back(titleAt(block));
    ASSERT_TRUE(rec.waitFor([&] { return rec.metas.size() >= expected.size(); }));
    std::lock_guard lock(rec.mutex);
    // Each slow sync must report its own title, in order, not the newest title at the time it
    // runs.
    EXPECT_EQ(rec.metas, expected);
    // TAG_META read outside a sync gives the newest title, which must match the last one a sync
    // reported.
    EXPECT_STREQ(audio::ChannelGetTags(h, audio::TAG_META),
            rec.metas.back().c_str()); // outside: the newest
}

TEST_F(EngineTest, SlowDownloadProcedureNeverStallsTheSound)
{
    serveStream("/slow-proc", toneMp3(440, 2.0), "audio/mpeg");
    Recorder rec;
    // Each delivery sleeps 40 ms inside the download procedure.
    rec.onData = [](const void *, audio::DWORD) { std::this_thread::sleep_for(40ms); };
    const audio::HSTREAM h = create(server.url("/slow-proc"), &rec);
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();
    audio::ChannelSetSync(h, audio::SYNC_END, 0, &Recorder::end, &rec);
    audio::ChannelPlay(h, false);
    int stalls = 0;
    // Polls every 10 ms until the end sync, and counts every poll that finds the channel stalled.
    while (!rec.waitFor([&] { return rec.ends == 1; }, 10ms)) {
        if (audio::ChannelIsActive(h) == audio::ACTIVE_STALLED)
            ++stalls;
    }
    EXPECT_EQ(stalls, 0);
}

// A stream handle, published once StreamCreateURL returned, for procedures that free it.
std::atomic<audio::DWORD> g_handle { 0 };
// -1 means the free has not been attempted yet, 1 that StreamFree succeeded, and 0 that it failed.
std::atomic<int> g_freeResult { -1 };

TEST_F(EngineTest, FreeInsideTheDownloadProcedure)
{
    // Both globals outlive a test, so they are reset before use.
    g_handle = 0;
    g_freeResult = -1;
    const std::string body = toneMp3(440, 2.0);
    server.route("/paced", [=](const FixtureServer::Request &, FixtureServer::Connection &c) {
        c.send(responseHead("ICY 200 OK", { "Content-Type: audio/mpeg" }));
        c.sendPaced(body, 2000, 20ms);
    });
    Recorder &rec = lateRecorder;
    rec.onData = [](const void *buffer, audio::DWORD length) {
        // Frees only once, on the first non-empty delivery after g_handle has been published.
        // Until then g_handle is 0 and deliveries pass through.
        if (buffer && length > 0 && g_handle && g_freeResult < 0)
            g_freeResult = audio::StreamFree(g_handle) ? 1 : 0;
    };
    g_handle = create(server.url("/paced"), &rec);
    ASSERT_NE(g_handle.load(), 0u);
    audio::ChannelPlay(g_handle, false);
    ASSERT_TRUE(eventually([] { return g_freeResult >= 0; }));
    EXPECT_EQ(g_freeResult, 1);
    // Once freed inside the procedure, the handle must fail later calls with ERROR_HANDLE.
    EXPECT_FALSE(audio::ChannelPlay(g_handle, false));
    EXPECT_EQ(audio::ErrorGetCode(), audio::ERROR_HANDLE);
    // Takes the byte count under the lock, then waits 200 ms to see whether any delivery followed
    // the free.
    const std::size_t seen = [&] {
        std::lock_guard l(rec.mutex);
        return rec.data.size();
    }();
    std::this_thread::sleep_for(200ms);
    std::lock_guard l(rec.mutex);
    EXPECT_EQ(rec.data.size(), seen); // nothing delivered after the free
}

void freeInSync(audio::HSYNC, audio::DWORD channel, audio::DWORD, void *)
{
    // Frees the channel from inside its own meta sync and records whether it worked.
    g_freeResult = audio::StreamFree(channel) ? 1 : 0;
}

TEST_F(EngineTest, FreeInsideASync)
{
    g_freeResult = -1;
    const std::string audioBytes = toneMp3(440, 2.0);
    // Titles in blocks 0 and 3, sent at 4096 bytes every 50 ms, so the first meta sync fires while
    // data is still arriving.
    const std::string body = interleaveIcy(audioBytes, 4096, titleBlockAt);
    server.route("/t", [=](const FixtureServer::Request &, FixtureServer::Connection &c) {
        c.send(responseHead("ICY 200 OK", { "Content-Type: audio/mpeg", "icy-metaint:4096" }));
        c.sendPaced(body, 4096, 50ms);
    });
    const audio::HSTREAM h = create(server.url("/t"));
    ASSERT_NE(h, 0u);
    audio::ChannelSetSync(h, audio::SYNC_META, 0, &freeInSync, nullptr);
    audio::ChannelPlay(h, false);
    ASSERT_TRUE(eventually([] { return g_freeResult >= 0; }));
    EXPECT_EQ(g_freeResult, 1);
    // ChannelIsActive on the freed handle reports stopped and sets ERROR_HANDLE.
    EXPECT_EQ(audio::ChannelIsActive(h), audio::ACTIVE_STOPPED);
    EXPECT_EQ(audio::ErrorGetCode(), audio::ERROR_HANDLE);
}

TEST_F(EngineTest, FreeAndStopWhileAnotherThreadConnects)
{
    server.route("/silent",
            [](const FixtureServer::Request &, FixtureServer::Connection &c) { c.hold(); });
    serveStream("/ok", toneMp3(440, 0.5), "audio/mpeg");
    const audio::HSTREAM old = create(server.url("/ok"));
    ASSERT_NE(old, 0u);
    // 60 s, far longer than the test waits, so the connect cannot end through its time-out here.
    audio::SetConfig(audio::CONFIG_NET_TIMEOUT, 60000); // only Free can end this connect quickly
    // Starts at 1, so a 0 can only come from create.
    std::atomic<audio::HSTREAM> result { 1 };
    std::atomic<int> error { 0 };
    std::thread connector([&] {
        result = create(server.url("/silent"));
        error = audio::ErrorGetCode();
    });
    // Waits until the silent route has been hit, so the connector is inside its connect when Free
    // runs.
    ASSERT_TRUE(eventually([&] { return server.hits("/silent") == 1; }));
    EXPECT_TRUE(audio::ChannelStop(old));
    // Stop and free an unrelated stream first, then Free the whole engine while the connect is
    // still pending.
    EXPECT_TRUE(audio::StreamFree(old));
    EXPECT_TRUE(audio::Free());
    connector.join();
    EXPECT_EQ(result, 0u);
    EXPECT_NE(error, audio::ERROR_OK);
    // Free left the engine uninitialised; the fixture's teardown needs it initialised again.
    ASSERT_TRUE(audio::Init(audio::DEVICE_NOSOUND, 44100, 0)); // for TearDown
}

TEST_F(EngineTest, CallsOnInvalidAndStaleHandlesFailWithTheHandleCode)
{
    serveStream("/ok", toneMp3(440, 0.5), "audio/mpeg");
    const audio::HSTREAM h = create(server.url("/ok"));
    ASSERT_NE(h, 0u);
    // The effect belongs to h, so it must die along with h.
    const audio::HFX fx = audio::ChannelSetFX(h, audio::FX_DX8_PARAMEQ, 0);
    ASSERT_NE(fx, 0u);
    ASSERT_TRUE(audio::StreamFree(h));
    const audio::HSTREAM again = create(server.url("/ok"));
    // The new handle must differ from the freed one, so the stale h cannot reach the live stream.
    EXPECT_NE(again, h); // not reused
    audio::DX8_PARAMEQ p { 1000, 12, 3 };
    float vol = 0;
    struct Op {
        const char *name;
        std::function<bool(audio::DWORD)> call;
    };
    const Op ops[] = {
        { "StreamFree", [](audio::DWORD x) { return audio::StreamFree(x); } },
        { "ChannelPlay", [](audio::DWORD x) { return audio::ChannelPlay(x, false); } },
        { "ChannelStop", [](audio::DWORD x) { return audio::ChannelStop(x); } },
        { "ChannelIsActive", [](audio::DWORD x) { return audio::ChannelIsActive(x) != 0; } },
        { "ChannelGetLevel",
                [](audio::DWORD x) { return audio::ChannelGetLevel(x) != audio::DWORD(-1); } },
        { "ChannelGetTags",
                [](audio::DWORD x) {
                    return audio::ChannelGetTags(x, audio::TAG_HTTP) != nullptr;
                } },
        { "ChannelSetSync",
                [](audio::DWORD x) {
                    return audio::ChannelSetSync(x, audio::SYNC_END, 0, &Recorder::end, nullptr)
                            != 0;
                } },
        { "ChannelSetAttribute",
                [](audio::DWORD x) {
                    return audio::ChannelSetAttribute(x, audio::ATTRIB_VOL, 0.5f);
                } },
        { "ChannelGetAttribute",
                [&](audio::DWORD x) {
                    return audio::ChannelGetAttribute(x, audio::ATTRIB_VOL, &vol);
                } },
        { "ChannelSetFX",
                [](audio::DWORD x) {
                    return audio::ChannelSetFX(x, audio::FX_DX8_PARAMEQ, 0) != 0;
                } },
        { "StreamGetFilePosition",
                [](audio::DWORD x) {
                    return audio::StreamGetFilePosition(x, audio::FILEPOS_END) != audio::QWORD(-1);
                } },
        { "FXGetParameters", [&](audio::DWORD) { return audio::FXGetParameters(fx, &p); } },
        { "FXSetParameters", [&](audio::DWORD) { return audio::FXSetParameters(fx, &p); } },
    };
    // Three kinds of bad handle: 0, the freed h, and an invented value. Every operation must fail
    // and set ERROR_HANDLE. The two FX operations ignore the argument and use fx, which went stale
    // with h.
    for (audio::DWORD bad : { audio::DWORD(0), h, audio::DWORD(0xDEADBEEF) }) {
        for (const auto &op : ops) {
            EXPECT_FALSE(op.call(bad)) << op.name << " on " << bad;
            EXPECT_EQ(audio::ErrorGetCode(), audio::ERROR_HANDLE) << op.name << " on " << bad;
        }
    }
    // ChannelGetLevel reports failure as -1, not as 0.
    EXPECT_EQ(audio::ChannelGetLevel(h), audio::DWORD(-1));
    EXPECT_TRUE(audio::ChannelPlay(again, false)); // the live one is untouched
}

TEST_F(EngineTest, LifeCycleConfigurationAndEffectParameters)
{
    EXPECT_EQ(audio::GetVersion() >> 16, 0x0204u);
    // The fixture has already initialised the engine, so a second Init fails with ERROR_ALREADY.
    EXPECT_FALSE(audio::Init(audio::DEVICE_NOSOUND, 44100, 0));
    EXPECT_EQ(audio::ErrorGetCode(), audio::ERROR_ALREADY);
    // 99 is not a configuration option.
    EXPECT_FALSE(audio::SetConfig(99, 1));
    EXPECT_EQ(audio::ErrorGetCode(), audio::ERROR_ILLTYPE);
    EXPECT_TRUE(audio::SetConfig(audio::CONFIG_NET_TIMEOUT, 9000));
    EXPECT_EQ(audio::GetConfig(audio::CONFIG_NET_TIMEOUT), 9000u);
    EXPECT_TRUE(audio::SetVolume(0.25f));
    EXPECT_FLOAT_EQ(audio::GetVolume(), 0.25f);
    // 1.5 is rejected, and the volume set before it is not checked to have changed.
    EXPECT_FALSE(audio::SetVolume(1.5f));
    EXPECT_EQ(audio::ErrorGetCode(), audio::ERROR_ILLPARAM);

    serveStream("/ok", toneMp3(440, 0.5), "audio/mpeg");
    const audio::HSTREAM h = create(server.url("/ok"));
    ASSERT_NE(h, 0u);
    // Type 3 is rejected as an unknown effect.
    EXPECT_EQ(audio::ChannelSetFX(h, 3, 0), 0u);
    EXPECT_EQ(audio::ErrorGetCode(), audio::ERROR_ILLTYPE);
    const audio::HFX fx = audio::ChannelSetFX(h, audio::FX_DX8_PARAMEQ, 0);
    ASSERT_NE(fx, 0u);
    const audio::DX8_PARAMEQ set { 12000, 18, 8 };
    EXPECT_TRUE(audio::FXSetParameters(fx, &set));
    audio::DX8_PARAMEQ got {};
    EXPECT_TRUE(audio::FXGetParameters(fx, &got));
    EXPECT_EQ(got.fCenter, 12000.f);
    EXPECT_EQ(got.fBandwidth, 18.f);
    EXPECT_EQ(got.fGain, 8.f);
    // Gain 20 is rejected where 8 was accepted.
    const audio::DX8_PARAMEQ bad { 12000, 18, 20 };
    EXPECT_FALSE(audio::FXSetParameters(fx, &bad));
    EXPECT_EQ(audio::ErrorGetCode(), audio::ERROR_ILLPARAM);
    EXPECT_TRUE(audio::ChannelSetAttribute(h, audio::ATTRIB_VOL, 0.5f));
    float vol = 0;
    EXPECT_TRUE(audio::ChannelGetAttribute(h, audio::ATTRIB_VOL, &vol));
    EXPECT_FLOAT_EQ(vol, 0.5f);
    // Attribute 1 is rejected as an unknown type.
    EXPECT_FALSE(audio::ChannelSetAttribute(h, 1, 0.5f));
    EXPECT_EQ(audio::ErrorGetCode(), audio::ERROR_ILLTYPE);
    // Never played, so stopped. No in-band title has been seen yet, so TAG_META gives null and
    // ERROR_NOTAVAIL.
    EXPECT_EQ(audio::ChannelIsActive(h), audio::ACTIVE_STOPPED);
    EXPECT_EQ(audio::ChannelGetTags(h, audio::TAG_META), nullptr);
    EXPECT_EQ(audio::ErrorGetCode(), audio::ERROR_NOTAVAIL);

    EXPECT_TRUE(audio::Free());
    // After Free, a second Free and any creation fail with ERROR_INIT, while calls on an old
    // handle fail with ERROR_HANDLE.
    EXPECT_FALSE(audio::Free());
    EXPECT_EQ(audio::ErrorGetCode(), audio::ERROR_INIT);
    EXPECT_EQ(audio::StreamCreateURL(server.url("/ok").c_str(), 0, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(audio::ErrorGetCode(), audio::ERROR_INIT);
    EXPECT_FALSE(audio::ChannelPlay(h, false));
    EXPECT_EQ(audio::ErrorGetCode(), audio::ERROR_HANDLE);
    // The engine is initialised again for the fixture's teardown.
    ASSERT_TRUE(audio::Init(audio::DEVICE_NOSOUND, 44100, 0)); // for TearDown
}

TEST_F(EngineTest, ProxyTextIsReadAtEachCreation)
{
    // The fixture acts as the proxy: it sees absolute URLs and the credentials.
    FixtureServer proxy;
    const std::string body = toneMp3(440, 0.5);
    proxy.route("/via-proxy", [=](const FixtureServer::Request &, FixtureServer::Connection &c) {
        c.send(responseHead("HTTP/1.0 200 OK", { "Content-Type: audio/mpeg" }));
        c.send(body);
    });
    // The buffer is written only after SetConfigPtr, so the engine must read its text when each
    // creation happens.
    char buffer[101] = {};
    ASSERT_TRUE(audio::SetConfigPtr(audio::CONFIG_NET_PROXY, buffer));
    // longer is the same text with 0000 after the port. The shorter text's terminator must end the
    // string, so the leftover zeros are never read.
    const std::string longer = "user:secret@127.0.0.1:" + std::to_string(proxy.port()) + "0000";
    const std::string text = "user:secret@127.0.0.1:" + std::to_string(proxy.port());
    std::snprintf(buffer, sizeof buffer, "%s", longer.c_str());
    std::snprintf(buffer, sizeof buffer, "%s", text.c_str()); // a shorter text over a longer one
    const std::string target = server.url("/via-proxy"); // the origin itself has no such route
    const audio::HSTREAM h = create(target);
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();
    const auto reqs = proxy.requests();
    ASSERT_EQ(reqs.size(), 1u);
    // Through a proxy, the request target is the whole absolute URL.
    EXPECT_EQ(reqs[0].target, target);
    EXPECT_EQ(reqs[0].header("proxy-authorization"), "Basic dXNlcjpzZWNyZXQ="); // user:secret
    EXPECT_EQ(server.hits("/via-proxy"), 0);

    // With the proxy cleared, the request goes to the origin, which has no /via-proxy route.
    // Creation fails with ERROR_FILEOPEN, and the origin counts its first hit.
    ASSERT_TRUE(audio::SetConfigPtr(audio::CONFIG_NET_PROXY, nullptr)); // direct again
    EXPECT_EQ(create(target), 0u);
    EXPECT_EQ(audio::ErrorGetCode(), audio::ERROR_FILEOPEN);
    EXPECT_EQ(server.hits("/via-proxy"), 1);
    proxy.stop();
}

TEST(EngineInit, FailsCleanlyWithoutASoundServer)
{
    // This binary touches the sound server nowhere else, so Qt meets this address first.
    qputenv("PULSE_SERVER", QByteArrayLiteral("unix:/nonexistent/kestrune-test/native"));
    // The default device with an unreachable server gives ERROR_DRIVER; device 7 gives
    // ERROR_DEVICE.
    EXPECT_FALSE(audio::Init(audio::DEVICE_DEFAULT, 44100, 0));
    EXPECT_EQ(audio::ErrorGetCode(), audio::ERROR_DRIVER);
    EXPECT_FALSE(audio::Init(7, 44100, 0));
    EXPECT_EQ(audio::ErrorGetCode(), audio::ERROR_DEVICE);
    // Init never succeeded, so GetVolume returns -1 and sets ERROR_INIT.
    EXPECT_EQ(audio::GetVolume(), -1.f);
    EXPECT_EQ(audio::ErrorGetCode(), audio::ERROR_INIT);
}

TEST_F(EngineTest, OggTitleChangeInsideTheStreamFiresMetaSync)
{
    // Two chained Ogg/Opus streams, as a source sends them when the title changes.
    const std::string body =
            toneOpus(440, 1.0, "First Artist", "One") + toneOpus(440, 1.0, "Second Artist", "Two");
    server.route("/chained", [=](const FixtureServer::Request &, FixtureServer::Connection &c) {
        c.send(responseHead("HTTP/1.0 200 OK", { "Content-Type: application/ogg" }));
        // Paced, so the second stream's header arrives after playback has started.
        c.sendPaced(body, 4096, 40ms);
    });
    Recorder rec;
    const audio::HSTREAM h = create(server.url("/chained"));
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();
    // The first chained stream's header gives a title right after creation, before any playback.
    EXPECT_STREQ(audio::ChannelGetTags(h, audio::TAG_META), "StreamTitle='First Artist - One';");
    audio::ChannelSetSync(h, audio::SYNC_META, 0, &Recorder::meta, &rec);
    audio::ChannelSetSync(h, audio::SYNC_END, 0, &Recorder::end, &rec);
    ASSERT_TRUE(audio::ChannelPlay(h, false));
    ASSERT_TRUE(rec.waitFor([&] { return rec.ends == 1; }));
    std::lock_guard lock(rec.mutex);
    ASSERT_FALSE(rec.metas.empty());
    // After playback crosses the chain boundary, the last meta sync carries the second title.
    EXPECT_EQ(rec.metas.back(), "StreamTitle='Second Artist - Two';");
}
