/*
 * Two single-shot timers drive the memory release. m_timer fires after the idle delay while
 * nothing plays, and m_settle fires once a stream has played for the settle time. setBusy switches
 * between them, and the application leaving the active state arms the idle timer again. Both
 * timeouts check m_busy again, because the state may change before they fire.
 */
#include "IdleTrim.h"

#include "WorkingSet.h"

#include <QGuiApplication>

IdleTrim::IdleTrim(int delayMs, QObject *parent, int settleMs)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(delayMs);
    connect(&m_timer, &QTimer::timeout, this, &IdleTrim::release);
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMs);
    connect(&m_settle, &QTimer::timeout, this, &IdleTrim::settle);
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state != Qt::ApplicationActive)
                        arm();
                });
    }
    arm();
}

void IdleTrim::setBusy(bool busy)
{
    // The settle timer starts only on the step from idle to busy. A repeated setBusy(true) during
    // playback does not restart it, so each stream gets one settle release.
    if (busy && !m_busy)
        m_settle.start();
    m_busy = busy;
    if (busy) {
        m_timer.stop();
    } else {
        // Going idle cancels a pending settle release before the idle one is armed.
        m_settle.stop();
        arm();
    }
}

void IdleTrim::arm()
{
    // Nothing is armed while busy, so losing the active state during playback schedules no
    // release. start on a running timer restarts it, so each arm puts the release back by the full
    // delay.
    if (!m_busy)
        m_timer.start();
}

void IdleTrim::release()
{
    if (m_busy)
        return;
    const qint64 before = WorkingSet::residentBytes();
    WorkingSet::releaseUnusedPages();
    emit released(before, WorkingSet::residentBytes());
}

void IdleTrim::settle()
{
    if (!m_busy)
        return;
    const qint64 before = WorkingSet::residentBytes();
    WorkingSet::releaseUnusedPages();
    emit released(before, WorkingSet::residentBytes());
}
