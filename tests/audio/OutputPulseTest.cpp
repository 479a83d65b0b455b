// The sound server's stream exists only while something plays: none after Init, one
// once a stream plays (its sound reaches the null sink), none a while after the last
// voice stopped, and one again, with sound, on the next play.
// Needs the test command's PulseAudio daemon: skipped unless KESTRUNE_TEST_PULSE=1.

#include "EngineFixture.h"
#include "SinkRecorder.h"

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

using namespace test;
using namespace std::chrono_literals;

namespace {

// Our streams on the sound server (sink inputs of this process).
int ourSinkInputs()
{
    FILE *p = ::popen("pactl list sink-inputs 2>/dev/null", "r");
    if (!p)
        return -1;
    const std::string mine = "application.process.id = \"" + std::to_string(::getpid()) + "\"";
    int count = 0;
    char line[1024];
    while (std::fgets(line, sizeof line, p)) {
        if (std::string(line).find(mine) != std::string::npos)
            ++count;
    }
    ::pclose(p);
    return count;
}

class OutputPulseTest : public EngineTest {
protected:
    void SetUp() override
    {
        const char *pulse = std::getenv("KESTRUNE_TEST_PULSE");
        if (!pulse || std::string(pulse) != "1")
            GTEST_SKIP() << "no test sound server (KESTRUNE_TEST_PULSE is not 1)";
        EngineTest::SetUp();
    }
    int device() const override { return audio::DEVICE_DEFAULT; }
};

} // namespace

TEST_F(OutputPulseTest, OpensOnPlayClosesWhenNothingPlaysAndOpensAgain)
{
    SinkRecorder rec;
    ASSERT_TRUE(rec.running());
    EXPECT_EQ(ourSinkInputs(), 0) << "nothing plays: no stream on the server";

    serveStream("/tone", toneMp3(440, 30), "audio/mpeg", true, true);
    const audio::HSTREAM h = create(server.url("/tone"));
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();
    EXPECT_EQ(ourSinkInputs(), 0) << "a stream that does not play yet opens nothing";

    std::size_t from = rec.frames();
    ASSERT_TRUE(audio::ChannelPlay(h, false));
    EXPECT_TRUE(eventually([&] { return rec.firstSound(from) != std::size_t(-1); }, 5s));
    EXPECT_EQ(ourSinkInputs(), 1);

    ASSERT_TRUE(audio::ChannelStop(h));
    EXPECT_TRUE(eventually([] { return ourSinkInputs() == 0; }, 10s)) << "closed after the stop";

    from = rec.frames();
    ASSERT_TRUE(audio::ChannelPlay(h, false));
    EXPECT_TRUE(eventually([&] { return rec.firstSound(from) != std::size_t(-1); }, 5s))
            << "the sound comes back with the next play";
    EXPECT_EQ(ourSinkInputs(), 1);

    ASSERT_TRUE(audio::StreamFree(h));
    EXPECT_TRUE(eventually([] { return ourSinkInputs() == 0; }, 10s)) << "closed after the free";
}

TEST_F(OutputPulseTest, ManyPlaysAndStopsLeaveNoStreamOnTheServer)
{
    serveStream("/tone", toneMp3(440, 30), "audio/mpeg", true, true);
    const audio::HSTREAM h = create(server.url("/tone"));
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(audio::ChannelPlay(h, false)) << i;
        ASSERT_TRUE(audio::ChannelStop(h)) << i;
    }
    EXPECT_TRUE(eventually([] { return ourSinkInputs() == 0; }, 5s)) << "every stream closed with its stop";

    SinkRecorder rec;
    ASSERT_TRUE(audio::ChannelPlay(h, false));
    EXPECT_TRUE(eventually([&] { return rec.firstSound(0) != std::size_t(-1); }, 5s)) << "and the next play is heard";
    EXPECT_EQ(ourSinkInputs(), 1);
}

TEST_F(OutputPulseTest, StopSilencesAtOnce)
{
    SinkRecorder rec;
    ASSERT_TRUE(rec.running());
    serveStream("/tone", toneMp3(440, 30), "audio/mpeg", true, true);
    const audio::HSTREAM h = create(server.url("/tone"));
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();
    ASSERT_TRUE(audio::ChannelPlay(h, false));
    ASSERT_TRUE(eventually([&] { return rec.firstSound(0) != std::size_t(-1); }, 5s));
    std::this_thread::sleep_for(1s); // the steady buffer is full by now
    ASSERT_TRUE(audio::ChannelStop(h));
    const std::size_t stopped = rec.frames();
    ASSERT_TRUE(eventually([&] { return rec.frames() > stopped + SinkRecorder::ms(1500); }, 5s));
    // What the server held is dropped: no more than a short tail after the stop, not
    // the whole buffer (600 ms).
    const std::vector<float> after = rec.left(stopped + SinkRecorder::ms(300), stopped + SinkRecorder::ms(1500));
    EXPECT_LT(rmsDb(after), -50.0) << "silent 300 ms after the stop";
}
