#pragma once

#include <QObject>

class CoverWatch;
class QTimer;
class QWidget;

// Runs the main window's display timers only while they show something to someone, so
// that a window with nothing playing, or one nobody can see, wakes nobody up:
// - the level meter (`Timer1`) from a play on (the transport not stopped) while the
//   window can be seen; its tick stops it once the channel is stopped and no play is
//   pending, after clearing the bars;
// - the buffer gauge (`tmrProgress`), whoever starts it, while the window can be seen,
//   until it has stood still for kGaugeStillTicks ticks after the transport stopped
//   (a stopped stream's buffer fills up first, then stays).
// - the clock (`Timer2`) whenever the window can be seen, and nothing else.
// The window can be seen when it is shown, not minimised, exposed by the window
// system (an unmapped window is not) and not fully covered by other windows (where
// the X server says so: without a compositor). When it can be seen again, the timers
// it stopped run again at once.
class StatusTimers : public QObject {
    Q_OBJECT
public:
    static constexpr int kGaugeStillTicks = 10;

    StatusTimers(QWidget &window, QTimer &meter, QTimer &gauge, QTimer &clock,
            QObject *parent = nullptr);

    // From the player: the play button is shown (stopped) or the stop button.
    void setTransportStopped(bool stopped);
    bool canBeSeen() const;

    // The meter's tick reports whether the channel plays; false means: clear the bars.
    // Returns whether to draw (the tick may have stopped the timer).
    bool meterTicked(bool channelActive);
    // The gauge's tick reports its value; returns whether to show it.
    bool gaugeTicked(int value);

signals:
    // The window can be seen again: the gauge should show its value at once.
    void gaugeResumed();
    // The same for the clock.
    void clockResumed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void reconsider();

    QWidget &m_window;
    QTimer &m_meter;
    QTimer &m_gauge;
    QTimer &m_clock;
    CoverWatch *m_cover;
    bool m_stopped = true;
    bool m_gaugeWanted = false; // the gauge ran and was stopped only because nobody saw it
    bool m_filtersWindow = false;
    int m_gaugeLast = -1;
    int m_gaugeStill = 0;
};
