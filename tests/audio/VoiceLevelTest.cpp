// The level history of a voice: what a meter reads for the frames being heard.
#include "Voice.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using audio::detail::Voice;

TEST(VoiceLevel, ReadsTheFramesBeingHeardNotTheNewestMixed)
{
    // 2048 frames at half amplitude, then 2048 at a quarter, mixed in one pass as the
    // output hands a whole step to the sound server.
    Voice voice(8192);
    std::vector<float> frames;
    for (int i = 0; i < 4096; ++i) {
        const float a = i < 2048 ? 0.5f : 0.25f;
        frames.insert(frames.end(), { a, -a });
    }
    ASSERT_EQ(voice.write(frames.data(), 4096), 4096u);
    voice.playing = true;
    std::vector<float> out(4096 * 2, 0.f);
    voice.mixInto(out.data(), 4096);

    const struct {
        std::size_t span, ahead;
        std::uint32_t level; // each side
    } cases[] = {
        { 64, 0, 8192 }, // the newest mixed
        { 64, 2048, 16384 }, // 2048 frames still in the server: the first half is heard
        { 64, 2048 - 64, 8192 }, // one block later
        { 4096, 0, 16384 }, // a span over both halves
        { 64, 1u << 30, 0 }, // more ahead than was ever mixed: nothing heard yet
    };
    for (const auto &c : cases) {
        const std::uint32_t level = voice.peakOver(c.span, c.ahead);
        EXPECT_EQ(level & 0xFFFF, c.level) << c.span << " ahead " << c.ahead;
        EXPECT_EQ(level >> 16, c.level) << c.span << " ahead " << c.ahead;
    }
}

} // namespace
