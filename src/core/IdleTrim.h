#pragma once

#include <QObject>
#include <QTimer>

// Gives unused memory back (WorkingSet) once the program has idled for a while: after
// start-up, after a stream stopped and when the user turns to another program. Each
// release is worth it only once per idle spell; what the user touches afterwards comes
// back from the page cache in microseconds.
class IdleTrim : public QObject {
    Q_OBJECT
public:
    // Long enough for a stop-and-play-again or a click through the list to be done.
    static constexpr int kDelayMs = 4000;

    // Arms at once: a program that has just started is idle until something plays.
    explicit IdleTrim(int delayMs, QObject *parent = nullptr);

    // Busy (a stream plays) holds any release off; idle arms it again.
    void setBusy(bool busy);

signals:
    void released(qint64 residentBefore, qint64 residentAfter);

private:
    void arm();
    void release();

    QTimer m_timer;
    bool m_busy = false;
};
