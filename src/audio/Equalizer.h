#pragma once
// Peaking equaliser bands (RBJ audio-EQ cookbook), applied to interleaved stereo
// float frames. Not thread-safe by itself: the owning stream guards it.

#include "Audio.h"

#include <array>

namespace audio::detail {

class PeakingBand
{
public:
    PeakingBand(int rate, const DX8_PARAMEQ &params);
    // false when a value is out of range (nothing changes then).
    bool setParams(const DX8_PARAMEQ &params);
    const DX8_PARAMEQ &params() const { return m_params; }
    void process(float *frames, std::size_t count);
    static bool valid(int rate, const DX8_PARAMEQ &params);

private:
    void computeCoefficients();
    int m_rate;
    DX8_PARAMEQ m_params;
    bool m_flat = true; // 0 dB: pass through untouched
    double m_b0 = 1, m_b1 = 0, m_b2 = 0, m_a1 = 0, m_a2 = 0;
    std::array<double, 2> m_x1{}, m_x2{}, m_y1{}, m_y2{};
};

} // namespace audio::detail
