#include "FrameRider.h"

#include <QTimer>

FrameRider::FrameRider(QTimer &timer, int frameMs, std::function<void()> tick)
    : m_timer(timer)
    , m_frameMs(frameMs)
    , m_tick(std::move(tick))
{
}

void FrameRider::frame()
{
    // A gap of more than two frames: the meter stopped in between, the timer ran alone.
    const bool gap = !m_lastFrame.isValid() || m_lastFrame.elapsed() > 2 * m_frameMs;
    m_lastFrame.start();
    if (!m_timer.isActive()) {
        m_framesLeft = -1;
        return;
    }
    if (gap || m_framesLeft < 0)
        m_framesLeft = (qMax(0, m_timer.remainingTime()) + m_frameMs / 2) / m_frameMs;
    else
        --m_framesLeft;
    if (m_framesLeft > 0) {
        // Pushed back only when its own tick could come before the next frame.
        if (m_timer.remainingTime() <= 2 * m_frameMs)
            m_timer.start();
        return;
    }
    m_timer.start();
    m_framesLeft = qMax(1, m_timer.interval() / m_frameMs);
    m_tick(); // may stop the timer
}
