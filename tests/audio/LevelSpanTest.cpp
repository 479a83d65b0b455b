// The level over a span of time: a reader that asks for the time since its last read
// sees every peak, however seldom it reads.

#include "EngineFixture.h"

#include <thread>

using namespace test;
using namespace std::chrono_literals;

namespace {

class LevelSpanTest : public EngineTest { };

} // namespace

TEST_F(LevelSpanTest, SeldomReadsSeeEveryShortBurst)
{
    // Silence with a 30 ms burst at 0.8 every second, the first after 0.5 s: a reader
    // every 150 ms would see most of them only by luck with the 20 ms level.
    const std::string body = generatedMedia("bursts_1k.mp3",
            "aevalsrc=if(between(mod(t\\,1)\\,0.5\\,0.53)\\,0.8\\,0)*sin(2*PI*1000*t)|"
            "if(between(mod(t\\,1)\\,0.5\\,0.53)\\,0.8\\,0)*sin(2*PI*1000*t):s=44100:d=3.2",
            "-c:a libmp3lame -b:a 128k -f mp3");
    serveStream("/bursts", body, "audio/mpeg");
    const audio::HSTREAM h = create(server.url("/bursts"));
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();
    ASSERT_TRUE(audio::ChannelPlay(h, false));
    int bursts = 0;
    bool inBurst = false;
    auto last = std::chrono::steady_clock::now();
    while (audio::ChannelIsActive(h) != audio::ACTIVE_STOPPED) {
        std::this_thread::sleep_for(150ms);
        const auto now = std::chrono::steady_clock::now();
        const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count() + 1;
        last = now;
        const audio::DWORD level =
                audio::ChannelGetLevelSpan(h, audio::DWORD(std::min<long long>(ms, 1000)));
        if (level == audio::DWORD(-1))
            break; // the stream ended and freed itself between the two calls
        const bool loud = (level & 0xFFFF) > 16384 && (level >> 16) > 16384;
        bursts += loud && !inBurst;
        inBurst = loud;
    }
    EXPECT_EQ(bursts, 3);
}

TEST_F(LevelSpanTest, RefusesSpansOutsideASecondAndStaleHandles)
{
    serveStream("/tone", toneMp3(440, 2), "audio/mpeg", true, true);
    const audio::HSTREAM h = create(server.url("/tone"));
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();
    const struct {
        audio::DWORD handle, ms;
        int error;
    } cases[] = {
        { h, 0, audio::ERROR_ILLPARAM },
        { h, 1001, audio::ERROR_ILLPARAM },
        { h, 1, audio::ERROR_OK },
        { h, 1000, audio::ERROR_OK },
        { h + 1000, 40, audio::ERROR_HANDLE },
    };
    for (const auto &c : cases) {
        const audio::DWORD level = audio::ChannelGetLevelSpan(c.handle, c.ms);
        EXPECT_EQ(audio::ErrorGetCode(), c.error) << c.ms;
        EXPECT_EQ(level == audio::DWORD(-1), c.error != audio::ERROR_OK) << c.ms;
        if (c.error == audio::ERROR_OK) {
            EXPECT_EQ(level, 0u) << "a stream that does not play has no level";
        }
    }
    // Ahead: the same spans, and at most a second ahead.
    const struct {
        audio::DWORD ms, inMs;
        int error;
    } ahead[] = {
        { 0, 0, audio::ERROR_ILLPARAM },
        { 40, 1001, audio::ERROR_ILLPARAM },
        { 40, 1000, audio::ERROR_OK },
    };
    for (const auto &c : ahead) {
        const audio::DWORD level = audio::ChannelGetLevelAhead(h, c.ms, c.inMs);
        EXPECT_EQ(audio::ErrorGetCode(), c.error) << c.ms << " " << c.inMs;
        EXPECT_EQ(level == audio::DWORD(-1), c.error != audio::ERROR_OK);
    }
    audio::ChannelGetLevelAhead(h + 1000, 40, 0);
    EXPECT_EQ(audio::ErrorGetCode(), audio::ERROR_HANDLE);
}
