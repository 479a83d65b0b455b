// The level history of a voice: what a meter reads for the frames being heard.
#include "Voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using audio::detail::Voice;

TEST(VoiceLevel, ReadsTheFramesBeingHeardNotTheNewestMixed)
{
    // 2048 frames at half amplitude, then 2048 at a quarter, mixed in one pass as the
    // output hands a whole step to the sound server.
    Voice voice(8192, 44100);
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

TEST(VoiceLevel, OddPiecesAroundTheRingComeOutInOrderWithTheirBlockPeaks)
{
    // A ring that is not a power of two, written and mixed in pieces that cross its end
    // and the level blocks at other places each time; a dry ring adds silence.
    constexpr std::size_t kRing = 1000;
    Voice voice(kRing, 44100);
    voice.playing = true;
    voice.volume = 0.5f;
    const auto sample = [](std::size_t frame, int side) {
        return float((frame * 7 + std::size_t(side) * 3) % 101) / 100.f - 0.5f;
    };
    std::size_t written = 0, mixed = 0;
    std::vector<float> heard; // left, right as mixed (0 for silence)
    const std::size_t writes[] = { 333, 0, 517, 999, 1 };
    const std::size_t mixes[] = { 217, 64, 700, 129, 1200 };
    for (int round = 0; round < 12; ++round) {
        std::vector<float> in;
        const std::size_t want = std::min(writes[round % 5], kRing - voice.bufferedFrames());
        for (std::size_t i = 0; i < want; ++i)
            in.insert(in.end(), { sample(written + i, 0), sample(written + i, 1) });
        ASSERT_EQ(voice.write(in.data(), want), want);
        written += want;
        const std::size_t count = mixes[round % 5];
        std::vector<float> out(count * 2, 0.25f); // mixed onto what is there
        voice.mixInto(out.data(), count);
        for (std::size_t i = 0; i < count; ++i) {
            const bool fromRing = mixed < written;
            for (int side = 0; side < 2; ++side) {
                const float value = fromRing ? sample(mixed, side) * 0.5f : 0.f;
                ASSERT_FLOAT_EQ(out[2 * i + std::size_t(side)], 0.25f + value)
                        << "round " << round << " frame " << i;
                heard.push_back(value);
            }
            if (fromRing)
                ++mixed;
        }
    }
    // Each whole block's peak, newest first.
    const std::size_t blocks = heard.size() / 2 / Voice::kBlockFrames;
    for (std::size_t back = 0; back < 20; ++back) {
        const std::size_t first = (blocks - 1 - back) * Voice::kBlockFrames;
        float left = 0.f, right = 0.f;
        for (std::size_t f = first; f < first + Voice::kBlockFrames; ++f) {
            left = std::max(left, std::fabs(heard[2 * f]));
            right = std::max(right, std::fabs(heard[2 * f + 1]));
        }
        const std::uint32_t level = voice.peakOver(Voice::kBlockFrames, back * Voice::kBlockFrames);
        EXPECT_EQ(level & 0xFFFF, std::uint32_t(left * 32768.f + 0.5f)) << back;
        EXPECT_EQ(level >> 16, std::uint32_t(right * 32768.f + 0.5f)) << back;
    }
    EXPECT_GT(voice.underruns.load(), 0u);
}

TEST(VoiceEffects, ReachFramesDecodedBeforeTheyChanged)
{
    // A 12 kHz tone in the ring, then a band raises it by 8 dB: the frames already
    // decoded come out raised, and flat again once the band is gone.
    Voice voice(8192, 44100);
    voice.playing = true;
    const auto rmsDb = [](const std::vector<float> &frames, std::size_t from) {
        double sum = 0;
        for (std::size_t i = from * 2; i < frames.size(); ++i)
            sum += double(frames[i]) * frames[i];
        return 10 * std::log10(sum / double(frames.size() - from * 2));
    };
    std::vector<float> tone;
    for (int i = 0; i < 8192; ++i) {
        const float v = 0.25f * float(std::sin(2 * 3.14159265358979 * 12000 * i / 44100.0));
        tone.insert(tone.end(), { v, v });
    }
    ASSERT_EQ(voice.write(tone.data(), 8192), 8192u);
    voice.fx.add(1, 0);
    ASSERT_EQ(voice.fx.setParams(1, audio::DX8_PARAMEQ { 12000, 18, 8 }), audio::ERROR_OK);
    std::vector<float> out(4096 * 2, 0.f);
    voice.mixInto(out.data(), 4096);
    EXPECT_NEAR(rmsDb(out, 1024) - rmsDb(tone, 1024), 8.0, 0.5);

    ASSERT_TRUE(voice.fx.remove(1));
    EXPECT_FALSE(voice.fx.remove(1));
    std::fill(out.begin(), out.end(), 0.f);
    voice.mixInto(out.data(), 4096);
    EXPECT_NEAR(rmsDb(out, 0) - rmsDb(tone, 0), 0.0, 0.01);
}

} // namespace
