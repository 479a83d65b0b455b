#pragma once

#include <QObject>
#include <QTimer>

// Gives unused memory back (WorkingSet) once the program has idled for a while: after
// start-up, after a stream stopped and when the user turns to another program. Each
// release is worth it only once per idle spell; what the user touches afterwards comes
// back from the page cache in microseconds. Once a stream has played for a while, one
// release more drops what only its start needed (connecting, probing, the codec's
// set-up); steady playing then keeps only the pages it uses.
class IdleTrim : public QObject {
    Q_OBJECT
public:
    // Long enough for a stop-and-play-again or a click through the list to be done.
    static constexpr int kDelayMs = 4000;
    // A stream has settled into steady playing by then.
    static constexpr int kSettleMs = 8000;

    // Arms at once: a program that has just started is idle until something plays.
    explicit IdleTrim(int delayMs, QObject *parent = nullptr, int settleMs = kSettleMs);

    // Busy (a stream plays) holds the idle release off and arms the one after settling;
    // idle arms the idle release again.
    void setBusy(bool busy);

signals:
    void released(qint64 residentBefore, qint64 residentAfter);

private:
    void arm();
    void release();

    void settle();

    QTimer m_timer;
    QTimer m_settle;
    bool m_busy = false;
};
