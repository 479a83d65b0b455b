/*
 * Counts down a chosen number of minutes and, over the last fadeMs of it, scales the volume down
 * through volumeFactor. start sets a QDeadlineTimer for the whole length and a single-shot QTimer
 * for the start of the fade. From then on, tick turns the QTimer into a repeating one every stepMs
 * and emits the shrinking factor until the deadline passes. finish then ends it, by time or by
 * stop. The deadline, not the count of ticks, decides the remaining time, so late timer events do
 * not stretch the fade.
 */
#include "SleepTimer.h"

using namespace Qt::StringLiterals;

SleepTimer::SleepTimer(QObject *parent)
    : QObject(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SleepTimer::tick);
}

void SleepTimer::start(int minutes)
{
    if (minutes <= 0) {
        stop();
        return;
    }
    const bool wasFading = m_fading;
    m_minutes = minutes;
    m_fading = false;
    const qint64 total = qint64(minutes) * m_timing.minuteMs;
    m_deadline = QDeadlineTimer(total, Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    // The first shot comes when the fade should begin: with the default timing, 1 minute gives
    // 60000 − 30000 = 30000 ms. A length shorter than the fade clamps to 0, so the fade starts at
    // once.
    m_timer.start(int(qMax<qint64>(0, total - m_timing.fadeMs)));
    if (wasFading)
        emit volumeFactor(1.0); // a new time: the sound comes back
    emit changed();
}

void SleepTimer::stop()
{
    if (!isActive())
        return;
    finish(false);
}

int SleepTimer::remainingMinutes() const
{
    if (!isActive())
        return 0;
    const qint64 left = qMax<qint64>(0, m_deadline.remainingTime());
    // Rounds up, so any part of a minute counts as one: 90000 ms left gives (90000 + 59999) /
    // 60000 = 2.
    return int((left + m_timing.minuteMs - 1) / m_timing.minuteMs);
}

QString SleepTimer::remainingPhrase(int minutes)
{
    return u"noch "_s + QString::number(minutes) + (minutes == 1 ? u" Minute"_s : u" Minuten"_s);
}

QString SleepTimer::remainingText(int minutes)
{
    return u"Schlaf-Timer: "_s + remainingPhrase(minutes);
}

void SleepTimer::tick()
{
    const qint64 left = m_deadline.remainingTime();
    // Each step first asks the deadline; the last step that finds no time left ends the timer
    // instead of emitting a factor.
    if (left <= 0) {
        finish(true);
        return;
    }
    if (!m_fading) {
        m_fading = true;
        m_timer.setSingleShot(false);
        m_timer.start(m_timing.stepMs);
    }
    // Squared, so that the loudness falls evenly to the ear rather than holding and
    // then dropping at the end.
    const double share = qBound(0.0, double(left) / double(qMax(1, m_timing.fadeMs)), 1.0);
    emit volumeFactor(share * share);
}

void SleepTimer::finish(bool timeUp)
{
    const bool wasFading = m_fading;
    m_timer.stop();
    m_minutes = 0;
    m_fading = false;
    if (timeUp) {
        // Silence before expired, then the full factor, so the restored volume reaches whatever
        // starts next rather than the station being stopped.
        emit volumeFactor(0.0);
        emit expired();
    }
    if (timeUp || wasFading)
        emit volumeFactor(1.0);
    emit changed();
}
