#include "Equalizer.h"

#include <cmath>
#include <numbers>

namespace audio::detail {

PeakingBand::PeakingBand(int rate, const DX8_PARAMEQ &params) : m_rate(rate), m_params(params)
{
    computeCoefficients();
}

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
    m_flat = m_params.fGain == 0.f;
    const double a = std::pow(10.0, m_params.fGain / 40.0);
    const double w0 = 2.0 * std::numbers::pi * m_params.fCenter / m_rate;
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

} // namespace audio::detail
