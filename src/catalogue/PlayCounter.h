#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QTimer>

class StationDatabase;

// Counts a play once a station has been playing for a while (`tmrChart`): every play
// start restarts the timer for that station; when it fires, once, the station's count
// goes up by one and its last-play time is stamped. Stopping does not cancel the
// count; starting another station within the interval does. GUI thread.
class PlayCounter : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultIntervalMs = 60000;

    explicit PlayCounter(StationDatabase &db, QObject *parent = nullptr);

    void setInterval(int ms) { m_tmrChart.setInterval(ms); }
    // A play operation started this station.
    void playStarted(qint16 nr);
    bool isActive() const { return m_tmrChart.isActive(); }
    // Counts the database did not take (locked, read-only) are kept and written with
    // the next count; this tries once more and returns how many are still unsaved.
    int flushUnsaved();

signals:
    // The count was written (ok) or the write failed.
    void counted(qint16 nr, bool ok);

private:
    void tmrChart_Timer();

    StationDatabase &m_db;
    QTimer m_tmrChart;
    qint16 m_countedNr = 0;
    struct Play {
        qint16 nr;
        QDateTime when;
    };
    QList<Play> m_unsaved; // counts not written yet, oldest first
};
