// The sound server goes away and comes back while a station plays, or is not there at
// the start: nothing crashes, the stream goes on meanwhile, and the sound comes back
// by itself on the new server. Each test runs its own sound server (PrivatePulse), so
// killing it disturbs no other test; what came out is read on its null sink. The restart
// is tried on PulseAudio and on PipeWire's pulse server.

#include "EngineFixture.h"
#include "PrivatePulse.h"
#include "SinkRecorder.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <unistd.h>

using namespace test;
using namespace std::chrono_literals;

namespace {

struct DeviceEvents
{
    std::atomic<int> lost{0};
    std::atomic<int> back{0};
    static void sync(audio::HSYNC, audio::DWORD, audio::DWORD data, void *user)
    {
        auto *e = static_cast<DeviceEvents *>(user);
        (data ? e->lost : e->back).fetch_add(1);
    }
};

class OutputRestartTest : public ::testing::Test
{
protected:
    explicit OutputRestartTest(PrivatePulse::Kind serverKind = PrivatePulse::Kind::PulseAudio)
        : pulse(serverKind)
        , kind(serverKind)
    {
    }

    void SetUp() override
    {
        if (!PrivatePulse::available(kind))
            GTEST_SKIP() << (kind == PrivatePulse::Kind::PipeWire
                                     ? "pipewire, pipewire-pulse or wireplumber is not installed"
                                     : "pulseaudio is not installed");
        ::setenv("PULSE_SERVER", pulse.server().c_str(), 1);
    }
    void TearDown() override
    {
        audio::Free();
        server.stop();
    }

    bool initEngine()
    {
        if (!audio::Init(audio::DEVICE_DEFAULT, 44100, 0))
            return false;
        audio::SetConfig(audio::CONFIG_NET_TIMEOUT, audio::DWORD(netTimeoutMs()));
        audio::SetConfig(audio::CONFIG_NET_PREBUF, 0);
        audio::SetProxy(nullptr);
        return true;
    }

    // A long tone, so the stream outlasts every restart of a test.
    audio::HSTREAM playTone()
    {
        // Made (or read) before the request: encoding it takes longer than a connection may.
        auto tone = std::make_shared<const std::string>(toneMp3(440, 150));
        server.route("/tone", [tone](const FixtureServer::Request &, FixtureServer::Connection &c) {
            c.send(responseHead("ICY 200 OK", {"Content-Type: audio/mpeg", "icy-name:Test Radio", "icy-br:128"}));
            c.send(*tone);
            c.hold();
        });
        const audio::HSTREAM h = audio::StreamCreateURL(server.url("/tone").c_str(), 0, audio::STREAM_BLOCK, nullptr,
                                                        nullptr);
        if (h) {
            audio::ChannelSetSync(h, audio::SYNC_DEV_FAIL, 0, &DeviceEvents::sync, &events);
            audio::ChannelPlay(h, false);
        }
        return h;
    }

    // Listens on the daemon as it is now, for the sound after `limit` at most.
    static bool soundWithin(std::chrono::milliseconds limit)
    {
        SinkRecorder rec;
        return rec.running() && eventually([&] { return rec.firstSound(0) != std::size_t(-1); }, limit);
    }

    static bool statusIs(audio::DWORD status, std::chrono::milliseconds limit = 5s)
    {
        return eventually([&] { return audio::GetDeviceStatus() == status; }, limit);
    }

    // The server is killed, then ended, while a station plays; each time it comes back.
    void endAndRestartWhilePlaying();
    // Thirty restarts at random moments; the sound is back after the last.
    void restartThirtyTimes();

    PrivatePulse pulse;
    const PrivatePulse::Kind kind;
    FixtureServer server;
    DeviceEvents events;
};

class OutputRestartOnPipeWire : public OutputRestartTest
{
protected:
    OutputRestartOnPipeWire()
        : OutputRestartTest(PrivatePulse::Kind::PipeWire)
    {
    }
};

void OutputRestartTest::endAndRestartWhilePlaying()
{
    ASSERT_TRUE(pulse.start()) << pulse.logs();
    ASSERT_TRUE(initEngine()) << audio::ErrorGetCode();
    const audio::HSTREAM h = playTone();
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();
    ASSERT_TRUE(soundWithin(5s));

    for (int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal == SIGKILL ? "killed" : "ended");
        const int lostBefore = events.lost.load();
        pulse.kill(signal);
        EXPECT_TRUE(statusIs(audio::DEVICE_STATUS_LOST)) << "the loss is noticed";
        EXPECT_TRUE(eventually([&] { return events.lost.load() == lostBefore + 1; }, 5s)) << "the player is told";

        // The stream goes on without a server: its sound is consumed in real time.
        const audio::QWORD at = audio::StreamGetFilePosition(h, audio::FILEPOS_CURRENT);
        EXPECT_TRUE(eventually([&] { return audio::StreamGetFilePosition(h, audio::FILEPOS_CURRENT) > at + 16000; }, 5s))
                << "the decoder goes on";
        EXPECT_NE(audio::ChannelIsActive(h), audio::ACTIVE_STOPPED);

        ASSERT_TRUE(pulse.start());
        EXPECT_TRUE(soundWithin(15s)) << "the tone is heard on the new server";
        EXPECT_TRUE(statusIs(audio::DEVICE_STATUS_OK));
        EXPECT_TRUE(eventually([&] { return events.back.load() == events.lost.load(); }, 5s));
        EXPECT_EQ(pulse.sinkInputsOf(::getpid()), 1) << "one stream on the new server";
    }
}

void OutputRestartTest::restartThirtyTimes()
{
    ASSERT_TRUE(pulse.start()) << pulse.logs();
    ASSERT_TRUE(initEngine()) << audio::ErrorGetCode();
    const audio::HSTREAM h = playTone();
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();
    ASSERT_TRUE(soundWithin(5s));

    // Restarts at every moment of the reconnection: before, during and after it.
    std::mt19937 random(20261214);
    std::uniform_int_distribution<int> pause(0, 1200);
    for (int i = 0; i < 30; ++i) {
        pulse.kill(i % 3 == 0 ? SIGTERM : SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random) / 4));
        ASSERT_TRUE(pulse.start()) << "restart " << i << "\n" << pulse.logs();
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    }
    EXPECT_TRUE(soundWithin(15s)) << "the tone is heard after the last restart";
    EXPECT_TRUE(statusIs(audio::DEVICE_STATUS_OK, 10s));
    EXPECT_EQ(pulse.sinkInputsOf(::getpid()), 1);
    EXPECT_NE(audio::ChannelIsActive(h), audio::ACTIVE_STOPPED);
}

} // namespace

TEST_F(OutputRestartTest, ServerEndedWhilePlayingComesBackWithTheSound)
{
    endAndRestartWhilePlaying();
}

TEST_F(OutputRestartOnPipeWire, ServerEndedWhilePlayingComesBackWithTheSound)
{
    endAndRestartWhilePlaying();
}

TEST_F(OutputRestartTest, NoServerAtStartThenOneStarts)
{
    EXPECT_FALSE(audio::Init(audio::DEVICE_DEFAULT, 44100, 0));
    EXPECT_EQ(audio::ErrorGetCode(), audio::ERROR_DRIVER);
    EXPECT_EQ(pulse.clientsNamed("Kestrune"), 0);

    ASSERT_TRUE(pulse.start());
    ASSERT_TRUE(initEngine()) << audio::ErrorGetCode();
    EXPECT_EQ(audio::GetDeviceStatus(), audio::DEVICE_STATUS_OK);
    ASSERT_NE(playTone(), 0u) << audio::ErrorGetCode();
    EXPECT_TRUE(soundWithin(5s));
}

TEST_F(OutputRestartTest, StopEndsTheAttemptsAndPlayTriesAtOnce)
{
    ASSERT_TRUE(pulse.start());
    ASSERT_TRUE(initEngine()) << audio::ErrorGetCode();
    const audio::HSTREAM h = playTone();
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();
    ASSERT_TRUE(soundWithin(5s));

    pulse.kill(SIGKILL);
    ASSERT_TRUE(statusIs(audio::DEVICE_STATUS_LOST));
    ASSERT_TRUE(audio::ChannelStop(h));
    ASSERT_TRUE(pulse.start());
    // Attempts would come after 1 and 3 s while playing; stopped, none comes.
    std::this_thread::sleep_for(3500ms);
    EXPECT_EQ(pulse.clientsNamed("Kestrune"), 0) << "no attempt after the stop";

    ASSERT_TRUE(audio::ChannelPlay(h, false));
    EXPECT_TRUE(soundWithin(5s)) << "play connects at once";
    EXPECT_EQ(audio::GetDeviceStatus(), audio::DEVICE_STATUS_OK);
}


TEST_F(OutputRestartTest, ThirtyRestartsWhilePlayingNeverCrash)
{
    restartThirtyTimes();
}

TEST_F(OutputRestartOnPipeWire, ThirtyRestartsWhilePlayingNeverCrash)
{
    restartThirtyTimes();
}
