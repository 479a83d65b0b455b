// The sound server's stream exists only while something plays: none after Init, one
// once a stream plays (its sound reaches the null sink), none a while after the last
// voice stopped, and one again, with sound, on the next play.
// Needs the test command's PulseAudio daemon: skipped unless KESTRUNE_TEST_PULSE=1.

#include "EngineFixture.h"
#include "SinkRecorder.h"

#include <cstdio>
#include <cstdlib>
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
