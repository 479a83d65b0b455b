/*
 * Checks the peaking equalizer band by measuring it: a sine goes through PeakingBand::process, and
 * the output-to-input power ratio in dB must match the set gain at the centre and be near 0 dB far
 * from it. A second test checks that setParams refuses out-of-range values and keeps the old ones.
 */
#include "Equalizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace audio::detail;

namespace {
// Gain in dB that the band gives a steady sine of `freq`.
double measuredGainDb(PeakingBand &band, double freq)
{
    const int rate = 44100;
    // Half a second of interleaved stereo: 44100 floats are 22050 frames, both channels carrying
    // the same sample at amplitude 0.25, which leaves room for the +8 dB cases.
    std::vector<float> frames(2 * rate / 2);
    for (std::size_t i = 0; i < frames.size() / 2; ++i)
        frames[2 * i] = frames[2 * i + 1] = float(0.25 * std::sin(2 * std::numbers::pi * freq * double(i) / rate));
    band.process(frames.data(), frames.size() / 2);
    double in = 0, out = 0;
    for (std::size_t i = frames.size() / 4; i < frames.size() / 2; ++i) { // after the filter settled
        const double x = 0.25 * std::sin(2 * std::numbers::pi * freq * double(i) / rate);
        in += x * x;
        out += double(frames[2 * i]) * frames[2 * i];
    }
    // Power ratio in dB: an output with twice the input's energy gives about 3 dB.
    return 10 * std::log10(out / in);
}
} // namespace

TEST(PeakingBand, GainAtCentreAndFarAway)
{
    struct Case { float centre, gain; double probe, expected, tolerance; };
    const Case cases[] = {
        {12000, 8, 12000, 8, 0.2}, {125, 4, 125, 4, 0.2}, {1000, -2, 1000, -2, 0.2},
        {12000, 8, 300, 0, 0.3}, {125, 4, 8000, 0, 0.3},
    };
    for (const auto &c : cases) {
        PeakingBand band(44100, audio::DX8_PARAMEQ{c.centre, 18, c.gain});
        EXPECT_NEAR(measuredGainDb(band, c.probe), c.expected, c.tolerance) << c.centre << " Hz, probe " << c.probe;
    }
}

TEST(PeakingBand, RejectsOutOfRange)
{
    PeakingBand band(44100, audio::DX8_PARAMEQ{1000, 12, 0});
    const audio::DX8_PARAMEQ bad[] = {{1000, 12, 16}, {1000, 12, -15.5f}, {30000, 12, 0}, {50, 12, 0},
                                      {1000, 0.5f, 0}, {1000, 40, 0}, {NAN, 12, 0}};
    for (const auto &p : bad)
        EXPECT_FALSE(band.setParams(p)) << p.fCenter << " " << p.fBandwidth << " " << p.fGain;
    EXPECT_EQ(band.params().fCenter, 1000.f);
    EXPECT_TRUE(band.setParams({12000, 18, 15}));
}
