/*
 * Implements peaking equaliser bands as biquad filters and a locked, priority-ordered chain of
 * them. A band recomputes its five normalised coefficients from centre, bandwidth and gain
 * whenever its parameters change, then filters interleaved stereo frames in place, keeping two
 * samples of history per channel. The chain builds new bands before taking its lock and destroys
 * removed ones after releasing it, so apply, run on each mixed buffer, holds the lock only for
 * arithmetic.
 */
#include "Equalizer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace audio::detail {

PeakingBand::PeakingBand(int rate, const DX8_PARAMEQ &params) : m_rate(rate), m_params(params)
{
    computeCoefficients();
}

// The centre must also lie below half the rate: at 22050 Hz the limit is 11025 Hz, so a centre of
// 16000 fails.
bool PeakingBand::valid(int rate, const DX8_PARAMEQ &p)
{
    return std::isfinite(p.fCenter) && std::isfinite(p.fBandwidth) && std::isfinite(p.fGain)
        && p.fCenter >= 80.f && p.fCenter <= 16000.f && p.fCenter < rate / 2.f
        && p.fBandwidth >= 1.f && p.fBandwidth <= 36.f && p.fGain >= -15.f && p.fGain <= 15.f;
}

bool PeakingBand::setParams(const DX8_PARAMEQ &params)
{
    if (!valid(m_rate, params))
        return false;
    m_params = params;
    computeCoefficients();
    return true;
}

void PeakingBand::computeCoefficients()
{
    // With 0 dB the filter would pass samples through, so process skips the arithmetic.
    m_flat = m_params.fGain == 0.f;
    const double a = std::pow(10.0, m_params.fGain / 40.0);
    const double w0 = 2.0 * std::numbers::pi * m_params.fCenter / m_rate;
    // The bandwidth is in semitones: 12 gives one octave.
    const double octaves = m_params.fBandwidth / 12.0;
    const double alpha = std::sin(w0) * std::sinh(std::numbers::ln2 / 2.0 * octaves * w0 / std::sin(w0));
    const double a0 = 1.0 + alpha / a;
    m_b0 = (1.0 + alpha * a) / a0;
    m_b1 = -2.0 * std::cos(w0) / a0;
    m_b2 = (1.0 - alpha * a) / a0;
    m_a1 = -2.0 * std::cos(w0) / a0;
    m_a2 = (1.0 - alpha / a) / a0;
}

void PeakingBand::process(float *frames, std::size_t count)
{
    if (m_flat) {
        // History is cleared so that when the gain becomes non-zero the filter starts from silence
        // rather than from old samples.
        m_x1 = m_x2 = m_y1 = m_y2 = {};
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t c = 0; c < 2; ++c) {
            const double x = frames[2 * i + c];
            const double y = m_b0 * x + m_b1 * m_x1[c] + m_b2 * m_x2[c] - m_a1 * m_y1[c] - m_a2 * m_y2[c];
            m_x2[c] = m_x1[c];
            m_x1[c] = x;
            m_y2[c] = m_y1[c];
            m_y1[c] = y;
            frames[2 * i + c] = float(y);
        }
    }
}

void EffectChain::add(HFX id, int priority)
{
    // Built before the lock: the output thread never waits for an allocation.
    std::list<Fx> one;
    one.push_back(Fx{id, priority, PeakingBand(m_rate, DX8_PARAMEQ{8000.f, 12.f, 0.f})});
    std::lock_guard lock(m_mutex);
    // Higher priority runs first; equal priorities in the order they were added.
    auto it = std::find_if(m_fx.begin(), m_fx.end(), [priority](const Fx &f) { return f.priority < priority; });
    m_fx.splice(it, one);
}

bool EffectChain::remove(HFX id)
{
    std::list<Fx> gone; // freed after the lock
    std::lock_guard lock(m_mutex);
    for (auto it = m_fx.begin(); it != m_fx.end(); ++it) {
        if (it->id == id) {
            // Moved into `gone`, which is destroyed after the lock is released on return, so no
            // node is freed under the lock.
            gone.splice(gone.end(), m_fx, it);
            return true;
        }
    }
    return false;
}

bool EffectChain::params(HFX id, DX8_PARAMEQ *out) const
{
    std::lock_guard lock(m_mutex);
    for (const Fx &f : m_fx) {
        if (f.id == id) {
            *out = f.band.params();
            return true;
        }
    }
    return false;
}

int EffectChain::setParams(HFX id, const DX8_PARAMEQ &params)
{
    std::lock_guard lock(m_mutex);
    for (Fx &f : m_fx) {
        if (f.id == id)
            return f.band.setParams(params) ? ERROR_OK : ERROR_ILLPARAM;
    }
    return ERROR_HANDLE;
}

void EffectChain::apply(float *frames, std::size_t count)
{
    std::lock_guard lock(m_mutex);
    for (Fx &f : m_fx)
        f.band.process(frames, count);
}

} // namespace audio::detail
