#pragma once

#include <QElapsedTimer>

#include <functional>

class QTimer;

// While the level meter draws its frames, a slower display timer (the buffer gauge, the
// clock) ticks on them instead of waking the GUI thread by itself: one wake-up where
// there were two. It keeps its own schedule to within half a frame: on the frame that
// takes it over, its next tick is placed on the frame nearest to where it was due; then
// it ticks every interval. Its own timer stays active (whoever stops or starts it still
// does) and is pushed back whenever it could fire before the next frame, so it ticks by
// itself again once the meter stops.
class FrameRider {
public:
    FrameRider(QTimer &timer, int frameMs, std::function<void()> tick);

    // From each frame the meter drew.
    void frame();
    // Where the frames come at another pace from now on.
    void setFrameMs(int frameMs) { m_frameMs = frameMs; m_framesLeft = -1; }

private:
    QTimer &m_timer;
    int m_frameMs;
    const std::function<void()> m_tick;
    QElapsedTimer m_lastFrame;
    int m_framesLeft = -1; // until the next tick; -1: not riding
};
