#pragma once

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

signals:
    // The count was written (ok) or the write failed.
    void counted(qint16 nr, bool ok);

private:
    void tmrChart_Timer();

    StationDatabase &m_db;
    QTimer m_tmrChart;
    qint16 m_countedNr = 0;
};
