#pragma once
// Peaking equaliser bands (RBJ audio-EQ cookbook), applied to interleaved stereo
// float frames. A band is not thread-safe by itself: the chain guards its bands.

#include "Audio.h"

#include <array>
#include <list>
#include <mutex>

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

// The effects of one stream, in priority order. Any thread changes them; the output
// thread applies them to the frames it mixes, so a change is heard after the sound
// server's buffer, not after the decoded one too. The lock is held only for a band's
// arithmetic; the output thread never allocates under it.
class EffectChain
{
public:
    explicit EffectChain(int rate) : m_rate(rate) {}
    void add(HFX id, int priority);
    bool remove(HFX id);
    bool params(HFX id, DX8_PARAMEQ *out) const;
    int setParams(HFX id, const DX8_PARAMEQ &params); // error code
    void apply(float *frames, std::size_t count);

private:
    const int m_rate;
    mutable std::mutex m_mutex;
    struct Fx { HFX id; int priority; PeakingBand band; };
    std::list<Fx> m_fx; // guarded by m_mutex
};

} // namespace audio::detail
