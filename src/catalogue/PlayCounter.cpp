/*
 * Implements the delayed play count. playStarted records the station and restarts the single-shot
 * timer. When the timer fires, the play is queued with the current time and the queue is written
 * oldest first through StationDatabase::countPlay.
 */
#include "PlayCounter.h"

#include "StationDatabase.h"

#include <QDateTime>

PlayCounter::PlayCounter(StationDatabase &db, QObject *parent)
    : QObject(parent)
    , m_db(db)
{
    m_tmrChart.setSingleShot(true);
    m_tmrChart.setInterval(kDefaultIntervalMs);
    connect(&m_tmrChart, &QTimer::timeout, this, &PlayCounter::tmrChart_Timer);
}

void PlayCounter::playStarted(qint16 nr)
{
    m_countedNr = nr;
    m_tmrChart.start(); // restarts a running interval
}

void PlayCounter::tmrChart_Timer()
{
    m_unsaved.append({ m_countedNr, QDateTime::currentDateTime() });
    const int before = int(m_unsaved.size());
    emit counted(m_countedNr, flushUnsaved() < before);
}

int PlayCounter::flushUnsaved()
{
    // Stops at the first refused write, so later plays are never saved ahead of earlier ones.
    while (!m_unsaved.isEmpty() && m_db.countPlay(m_unsaved.first().nr, m_unsaved.first().when))
        m_unsaved.removeFirst();
    return int(m_unsaved.size());
}
