// A live stream whose connection breaks off after playback began is connected to the
// same address again (STREAM_RECONNECT): the bytes go on through the same stream, the
// RECONNECT syncs mark the gap in stream order, and END comes only after the last attempt.

#include "EngineFixture.h"

#include <algorithm>
#include <atomic>
#include <future>

using namespace test;

namespace {

constexpr std::size_t kMetaint = 16000;
constexpr audio::DWORD kFlags = audio::STREAM_STATUS | audio::STREAM_BLOCK | audio::STREAM_AUTOFREE
        | audio::STREAM_RECONNECT;

audio::DWORD attempt(audio::DWORD n, audio::DWORD total)
{
    return n | total << 16;
}

// The RECONNECT syncs and where they fell among the bytes and the end.
struct ReconnectLog {
    std::mutex mutex;
    std::vector<audio::DWORD> syncs;
    std::vector<std::size_t> dataAtSync; // bytes the download procedure had seen by then
    std::size_t syncsAtEnd = 0;
    int ends = 0;
    Recorder *rec = nullptr;

    static void reconnect(audio::HSYNC, audio::DWORD, audio::DWORD data, void *user)
    {
        auto *log = static_cast<ReconnectLog *>(user);
        std::size_t bytes;
        {
            std::lock_guard lock(log->rec->mutex);
            bytes = log->rec->data.size();
        }
        std::lock_guard lock(log->mutex);
        log->syncs.push_back(data);
        log->dataAtSync.push_back(bytes);
    }
    static void end(audio::HSYNC, audio::DWORD, audio::DWORD, void *user)
    {
        auto *log = static_cast<ReconnectLog *>(user);
        std::lock_guard lock(log->mutex);
        log->syncsAtEnd = log->syncs.size();
        ++log->ends;
    }
    std::vector<audio::DWORD> seen()
    {
        std::lock_guard lock(mutex);
        return syncs;
    }
    int endsSeen()
    {
        std::lock_guard lock(mutex);
        return ends;
    }
};

// How the first connection ends once the test says so, and what the next ones do.
enum class Drop { Close, Stall };
enum class Later { Serve, Refuse };

void PrintTo(Drop d, std::ostream *os)
{
    *os << (d == Drop::Close ? "close" : "stall");
}

class ReconnectTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        audio::SetConfig(audio::CONFIG_NET_RECONNECT, 5);
        audio::SetConfig(audio::CONFIG_NET_RECONNECT_DELAY, 50); // 50, 100, 200, 400, 800 ms
        mp3 = toneMp3(440, 20);
        log.rec = &rec;
    }
    void TearDown() override
    {
        dropNow = true;
        EngineTest::TearDown();
        audio::SetConfig(audio::CONFIG_NET_RECONNECT, 5);
        audio::SetConfig(audio::CONFIG_NET_RECONNECT_DELAY, 1000);
    }

    // The first connection: the first 4 s of the tone with title A, then it ends as
    // `drop` says once dropNow is set. The others serve the whole tone (title A, then B
    // from the third block on) or answer 503.
    void station(Drop drop, Later later, std::vector<std::string> extraHeaders = {})
    {
        server.route(
                "/live", [=, this](const FixtureServer::Request &, FixtureServer::Connection &c) {
                    std::vector<std::string> headers = { "Content-Type: audio/mpeg", "icy-br:128",
                        "icy-metaint:" + std::to_string(kMetaint) };
                    headers.insert(headers.end(), extraHeaders.begin(), extraHeaders.end());
                    if (connections++ == 0) {
                        const std::string first = interleaveIcy(
                                std::string_view(mp3).substr(0, 4 * kMetaint), kMetaint,
                                [](std::size_t) { return std::string("StreamTitle='A';"); });
                        c.send(responseHead("ICY 200 OK", headers));
                        c.send(first);
                        while (!dropNow && !c.stopping())
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        if (drop == Drop::Stall)
                            c.hold();
                        return;
                    }
                    if (later == Later::Refuse) {
                        c.send("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
                        return;
                    }
                    c.send(responseHead("ICY 200 OK", headers));
                    c.send(interleaveIcy(mp3, kMetaint, [](std::size_t block) {
                        return std::string(block < 2 ? "StreamTitle='A';" : "StreamTitle='B';");
                    }));
                    c.hold();
                });
    }

    audio::HSTREAM open(audio::DWORD flags = kFlags)
    {
        const std::string url = server.url("/live");
        const audio::HSTREAM h =
                audio::StreamCreateURL(url.c_str(), 0, flags, &Recorder::download, &rec);
        if (h) {
            audio::ChannelSetSync(h, audio::SYNC_META, 0, &Recorder::meta, &rec);
            audio::ChannelSetSync(h, audio::SYNC_RECONNECT, 0, &ReconnectLog::reconnect, &log);
            audio::ChannelSetSync(h, audio::SYNC_END, 0, &ReconnectLog::end, &log);
        }
        return h;
    }

    std::string mp3;
    std::atomic<int> connections { 0 };
    std::atomic<bool> dropNow { false };
    Recorder rec;
    ReconnectLog log;
};

// Audio bytes of the first connection (without its metadata).
constexpr std::size_t kFirstAudio = 4 * kMetaint;

} // namespace

class ReconnectAfter : public ReconnectTest, public ::testing::WithParamInterface<Drop> { };

TEST_P(ReconnectAfter, TheBytesGoOnAfterTheGapWithoutAnEnd)
{
    station(GetParam(), Later::Serve);
    const audio::HSTREAM h = open();
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();
    ASSERT_TRUE(audio::ChannelPlay(h, false));
    ASSERT_TRUE(rec.waitFor([&] { return rec.data.size() >= kFirstAudio; }));
    std::size_t metasBefore;
    {
        std::lock_guard lock(rec.mutex);
        metasBefore = rec.metas.size(); // title A, unless it came before the sync was set
    }
    dropNow = true;
    ASSERT_TRUE(rec.waitFor(
            [&] { return !rec.metas.empty() && rec.metas.back() == "StreamTitle='B';"; },
            std::chrono::seconds(20)))
            << "the title after the reconnection arrives";

    EXPECT_EQ(log.seen(), (std::vector<audio::DWORD> { attempt(1, 5), 0 }));
    {
        std::lock_guard lock(log.mutex);
        EXPECT_EQ(log.dataAtSync[0], kFirstAudio)
                << "the gap comes after every byte of the broken connection";
        EXPECT_EQ(log.dataAtSync[1], kFirstAudio) << "and before any byte of the next";
    }
    std::lock_guard lock(rec.mutex);
    EXPECT_EQ(rec.metas.size(), metasBefore + 1) << "the same title again raises no sync";
    EXPECT_EQ(rec.data.substr(kFirstAudio, 2 * kMetaint), mp3.substr(0, 2 * kMetaint))
            << "the new connection's bytes follow the old ones";
    EXPECT_EQ(rec.downloadEnds, 0);
    EXPECT_EQ(connections.load(), 2);
    EXPECT_EQ(rec.headers.front(), "ICY 200 OK") << "header lines of the first connection only";
    EXPECT_EQ(std::count(rec.headers.begin(), rec.headers.end(), std::string("ICY 200 OK")), 1);
    EXPECT_EQ(audio::StreamGetFilePosition(h, audio::FILEPOS_CONNECTED), 1u);
    EXPECT_EQ(audio::ChannelIsActive(h), audio::ACTIVE_PLAYING);
}

INSTANTIATE_TEST_SUITE_P(Drops, ReconnectAfter, ::testing::Values(Drop::Close, Drop::Stall),
        [](const auto &p) { return p.param == Drop::Close ? "Close" : "Stall"; });

TEST_F(ReconnectTest, AServerThatStaysDownGetsFiveAttemptsThenTheEnd)
{
    station(Drop::Close, Later::Refuse);
    const audio::HSTREAM h = open();
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();
    ASSERT_TRUE(audio::ChannelPlay(h, false));
    ASSERT_TRUE(rec.waitFor([&] { return rec.data.size() >= kFirstAudio; }));
    dropNow = true;
    ASSERT_TRUE(eventually([&] { return log.endsSeen() == 1; }, std::chrono::seconds(20)));

    std::vector<audio::DWORD> expected;
    for (audio::DWORD n = 1; n <= 5; ++n)
        expected.push_back(attempt(n, 5));
    EXPECT_EQ(log.seen(), expected);
    EXPECT_EQ(log.syncsAtEnd, 5u) << "END only after the last attempt";
    EXPECT_EQ(connections.load(), 6);
    {
        std::lock_guard lock(rec.mutex);
        EXPECT_EQ(rec.downloadEnds, 1);
        EXPECT_EQ(rec.data.size(), kFirstAudio);
    }
    EXPECT_TRUE(eventually([] { return audio::StreamCount() == 0; }))
            << "freed after its end (AUTOFREE)";
}

struct NoReconnectCase {
    const char *name;
    audio::DWORD flags;
    std::vector<std::string> headers;
    bool play;
    bool stopBeforeDrop;
};

void PrintTo(const NoReconnectCase &c, std::ostream *os)
{
    *os << c.name;
}

class NoReconnect : public ReconnectTest, public ::testing::WithParamInterface<NoReconnectCase> { };

TEST_P(NoReconnect, TheDownloadEndsAsBefore)
{
    const NoReconnectCase &c = GetParam();
    station(Drop::Close, Later::Serve, c.headers);
    const audio::HSTREAM h = open(c.flags);
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();
    if (c.play) {
        ASSERT_TRUE(audio::ChannelPlay(h, false));
    }
    if (c.stopBeforeDrop) {
        ASSERT_TRUE(audio::ChannelStop(h));
    }
    ASSERT_TRUE(rec.waitFor([&] { return rec.data.size() >= kFirstAudio; }));
    dropNow = true;
    ASSERT_TRUE(rec.waitFor([&] { return rec.downloadEnds == 1; }));
    EXPECT_TRUE(log.seen().empty());
    EXPECT_EQ(connections.load(), 1);
    EXPECT_EQ(audio::StreamGetFilePosition(h, audio::FILEPOS_CONNECTED), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoReconnect,
        ::testing::Values(NoReconnectCase { "WithoutTheFlag", kFlags & ~audio::STREAM_RECONNECT, {},
                                  true, false },
                NoReconnectCase {
                        "WithALength", kFlags, { "Content-Length: 1000000" }, true, false },
                NoReconnectCase { "NeverPlayed", kFlags, {}, false, false },
                NoReconnectCase { "Stopped", kFlags, {}, true, true }),
        [](const auto &p) { return std::string(p.param.name); });

TEST_F(ReconnectTest, NoAttemptsWhenSwitchedOff)
{
    audio::SetConfig(audio::CONFIG_NET_RECONNECT, 0);
    station(Drop::Close, Later::Serve);
    const audio::HSTREAM h = open();
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(audio::ChannelPlay(h, false));
    ASSERT_TRUE(rec.waitFor([&] { return rec.data.size() >= kFirstAudio; }));
    dropNow = true;
    ASSERT_TRUE(eventually([&] { return log.endsSeen() == 1; }));
    EXPECT_TRUE(log.seen().empty());
    EXPECT_EQ(connections.load(), 1);
}

// Stop, free and switching off end a wait of 5 s at once: no attempt is made.
enum class Cancel { Stop, Free, SwitchOff };

const char *name(Cancel c)
{
    return c == Cancel::Stop ? "Stop" : c == Cancel::Free ? "Free" : "SwitchOff";
}

void PrintTo(Cancel c, std::ostream *os)
{
    *os << name(c);
}

class CancelDuringTheWait : public ReconnectTest, public ::testing::WithParamInterface<Cancel> { };

TEST_P(CancelDuringTheWait, EndsItAtOnce)
{
    audio::SetConfig(audio::CONFIG_NET_RECONNECT_DELAY, 5000);
    station(Drop::Close, Later::Serve);
    const audio::HSTREAM h = open();
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(audio::ChannelPlay(h, false));
    ASSERT_TRUE(rec.waitFor([&] { return rec.data.size() >= kFirstAudio; }));
    dropNow = true;
    ASSERT_TRUE(eventually([&] { return !log.seen().empty(); }));

    auto done = std::async(std::launch::async, [&] {
        switch (GetParam()) {
        case Cancel::Stop:
            audio::ChannelStop(h);
            return rec.waitFor([&] { return rec.downloadEnds == 1; });
        case Cancel::Free: return audio::StreamFree(h);
        case Cancel::SwitchOff:
            audio::SetConfig(audio::CONFIG_NET_RECONNECT, 0);
            return rec.waitFor([&] { return rec.downloadEnds == 1; });
        }
        return false;
    });
    // Well before the first attempt would be made.
    ASSERT_EQ(done.wait_for(std::chrono::milliseconds(2500)), std::future_status::ready);
    EXPECT_TRUE(done.get());
    EXPECT_EQ(log.seen(), (std::vector<audio::DWORD> { attempt(1, 5) }));
    EXPECT_EQ(connections.load(), 1);
    if (GetParam() == Cancel::Free) {
        EXPECT_EQ(audio::StreamCount(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, CancelDuringTheWait,
        ::testing::Values(Cancel::Stop, Cancel::Free, Cancel::SwitchOff),
        [](const auto &p) { return std::string(name(p.param)); });

// A metadata block whose length byte lies (announces 64 bytes, carries 48) puts every byte
// after it out of step for good. The stream ends that connection as if it had broken off:
// a playing live stream reconnects, else the download ends; the audio before the block
// comes through as it was sent, and none after it.
struct LieCase {
    const char *name;
    bool play;
    audio::DWORD attempts;
    bool whileOpening = false; // the lie comes at once, while StreamCreateURL waits
};

void PrintTo(const LieCase &c, std::ostream *os)
{
    *os << c.name;
}

class LyingLength : public ReconnectTest, public ::testing::WithParamInterface<LieCase> {
protected:
    // Audio sent before the lie: three blocks' worth, with title A.
    static constexpr std::size_t kBefore = 3 * kMetaint;

    // The first connection sends kBefore, then, once dropNow is set, the lying block and
    // the rest of the tone in the server's own step. The next ones: the tone with title B.
    void lyingStation()
    {
        server.route("/live", [this](const FixtureServer::Request &, FixtureServer::Connection &c) {
            c.send(responseHead("ICY 200 OK",
                    { "Content-Type: audio/mpeg", "icy-br:128",
                            "icy-metaint:" + std::to_string(kMetaint) }));
            const auto titled = [](const char *title) {
                return [title](std::size_t) { return std::string(title); };
            };
            const std::string_view tone(mp3);
            if (connections++ == 0) {
                c.send(interleaveIcy(tone.substr(0, kBefore - kMetaint), kMetaint,
                               titled("StreamTitle='A';"))
                        + std::string(tone.substr(kBefore - kMetaint, kMetaint)));
                while (!dropNow && !c.stopping())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                c.send(icyBlockAnnouncing("StreamTitle='Lying Length - Part Two';", 64));
                c.send(interleaveIcy(tone.substr(kBefore), kMetaint, titled("StreamTitle='A';")));
            } else {
                c.send(interleaveIcy(tone, kMetaint, titled("StreamTitle='B';")));
            }
            c.hold();
        });
    }
};

TEST_P(LyingLength, EndsTheConnectionInsteadOfPlayingNoise)
{
    const LieCase &c = GetParam();
    const bool reconnects = c.play && c.attempts > 0;
    audio::SetConfig(audio::CONFIG_NET_RECONNECT, c.attempts);
    lyingStation();
    dropNow = c.whileOpening;
    const audio::HSTREAM h = open();
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();
    if (c.play) {
        ASSERT_TRUE(audio::ChannelPlay(h, false));
    }
    ASSERT_TRUE(rec.waitFor([&] { return rec.data.size() >= kBefore; }));
    dropNow = true;

    if (reconnects) {
        // Within the reconnection's wait and connect: the new connection's sound and title.
        ASSERT_TRUE(rec.waitFor(
                [&] {
                    return rec.data.size() >= kBefore + 2 * kMetaint && !rec.metas.empty()
                            && rec.metas.back() == "StreamTitle='B';";
                },
                std::chrono::seconds(20)));
        EXPECT_EQ(log.seen(), (std::vector<audio::DWORD> { attempt(1, 5), 0 }));
        {
            std::lock_guard lock(log.mutex);
            EXPECT_EQ(log.dataAtSync[0], kBefore) << "the gap comes right after the lie";
        }
        EXPECT_EQ(audio::ChannelIsActive(h), audio::ACTIVE_PLAYING);
        // The decoder plays the new connection's sound: the tone at its level again.
        EXPECT_TRUE(eventually([&] {
            const audio::DWORD level = audio::ChannelGetLevel(h);
            return (level & 0xFFFF) > 14000 && (level & 0xFFFF) < 19000 && (level >> 16) > 14000;
        }));
    } else {
        // As a broken connection: the download ends, the buffered sound plays out.
        ASSERT_TRUE(rec.waitFor([&] { return rec.downloadEnds == 1; }));
        EXPECT_TRUE(log.seen().empty());
        if (c.play) {
            EXPECT_TRUE(eventually([&] { return log.endsSeen() == 1; }));
        }
    }
    std::lock_guard lock(rec.mutex);
    // Compared as truth values: a failure would print megabytes of MP3.
    EXPECT_TRUE(rec.data.compare(0, kBefore, mp3, 0, kBefore) == 0)
            << "the audio before the lie as it was sent";
    if (reconnects) {
        EXPECT_TRUE(rec.data.compare(kBefore, 2 * kMetaint, mp3, 0, 2 * kMetaint) == 0)
                << "then the new connection's audio, nothing of the old one's after the lie";
        EXPECT_EQ(rec.downloadEnds, 0);
    } else {
        EXPECT_EQ(rec.data.size(), kBefore) << "nothing after the lie";
    }
    EXPECT_EQ(std::count_if(rec.metas.begin(), rec.metas.end(),
                      [](const std::string &m) {
                          return m != "StreamTitle='A';" && m != "StreamTitle='B';";
                      }),
            0)
            << "no title made of audio bytes";
    EXPECT_EQ(connections.load(), reconnects ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, LyingLength,
        ::testing::Values(LieCase { "Reconnects", true, 5 },
                LieCase { "ReconnectionSwitchedOff", true, 0 }, LieCase { "NeverPlayed", false, 5 },
                LieCase { "WhileOpening", false, 5, true }),
        [](const auto &p) { return std::string(p.param.name); });
