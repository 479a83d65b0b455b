/*
 * Starts and stops the three timers it is given, according to whether the window can be seen and
 * whether the transport is stopped. It never connects to their timeouts, so each tick's handler
 * must call meterTicked or gaugeTicked and follow the result. Show, Hide, window-state and expose
 * events, and CoverWatch changes, all lead to reconsider.
 */
#include "StatusTimers.h"

#include "CoverWatch.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

StatusTimers::StatusTimers(
        QWidget &window, QTimer &meter, QTimer &gauge, QTimer &clock, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_meter(meter)
    , m_gauge(gauge)
    , m_clock(clock)
    , m_cover(new CoverWatch(window, this))
{
    // The native window does not exist before the first show, so only the widget is filtered for
    // now.
    m_window.installEventFilter(this);
    connect(m_cover, &CoverWatch::changed, this, &StatusTimers::reconsider);
}

bool StatusTimers::canBeSeen() const
{
    const QWindow *handle = m_window.windowHandle();
    return m_window.isVisible() && !m_window.isMinimized() && handle && handle->isExposed()
            && !m_cover->covered();
}

void StatusTimers::setTransportStopped(bool stopped)
{
    m_stopped = stopped;
    // Resetting the count gives the gauge a full run of still ticks after each transport change.
    m_gaugeStill = 0;
    // Stopping does not stop the meter here; its own tick ends it. A hidden window leaves the
    // start to reconsider.
    if (!stopped && canBeSeen())
        m_meter.start();
}

bool StatusTimers::meterTicked(bool channelActive)
{
    if (!canBeSeen()) {
        m_meter.stop();
        return false;
    }
    if (!channelActive && m_stopped)
        m_meter.stop(); // the bars are cleared by this last tick
    return true;
}

bool StatusTimers::gaugeTicked(int value)
{
    m_gaugeWanted = true;
    if (!canBeSeen()) {
        m_gauge.stop();
        return false;
    }
    // Example while stopped: a run of 80, 80, … counts 0, 1, 2 …, so the gauge stops on the
    // eleventh equal value in a row.
    m_gaugeStill = value == m_gaugeLast ? m_gaugeStill + 1 : 0;
    m_gaugeLast = value;
    if (m_stopped && m_gaugeStill >= kGaugeStillTicks) {
        m_gauge.stop();
        // Cleared so that reconsider does not start the gauge again.
        m_gaugeWanted = false;
    }
    return true;
}

bool StatusTimers::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
        // Done once: on the first show with a native window, its expose events are filtered and
        // the cover watch begins.
        if (watched == &m_window && !m_filtersWindow && m_window.windowHandle()) {
            m_window.windowHandle()->installEventFilter(this); // its expose events
            m_filtersWindow = true;
            m_cover->watch();
        }
        [[fallthrough]];
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::Expose:
        // Decided once the window system's state has settled.
        QMetaObject::invokeMethod(this, &StatusTimers::reconsider, Qt::QueuedConnection);
        break;
    default: break;
    }
    // Returns the base result, so no event is swallowed.
    return QObject::eventFilter(watched, event);
}

void StatusTimers::reconsider()
{
    if (!canBeSeen()) {
        m_meter.stop(); // the gauge stops at its next tick, remembering to come back
        m_clock.stop();
        return;
    }
    // clockResumed is emitted only when the clock was actually stopped.
    if (!m_clock.isActive()) {
        m_clock.start();
        emit clockResumed();
    }
    // Also when stopped: its first tick clears bars left from before and stops it.
    if (!m_meter.isActive())
        m_meter.start();
    if (m_gaugeWanted && !m_gauge.isActive()) {
        m_gauge.start();
        emit gaugeResumed();
    }
}
