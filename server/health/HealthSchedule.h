#pragma once

#include "HealthCheckRun.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class Outbox;

// The station check inside the running service, on a thread of its own ("check"), so
// the HTTP threads never wait for a station: every `intervalHours` after the previous
// run (the first one interval after the start when health.sqlite has none), with the
// stations reported faulty since the previous run first. Keeps the /status page ready
// for the HTTP threads (read anew when health.sqlite changed). Stopping aborts a run
// under way within a fraction of a second.
class HealthSchedule {
public:
    HealthSchedule(QString root, HealthSettings settings, Outbox &outbox);
    ~HealthSchedule();

    void setSettings(const HealthSettings &settings); // any thread
    // A run at once (when none is under way), whatever the interval says. Any thread.
    void runNow();
    QByteArray statusPage(); // any thread

private:
    void run();
    void refreshStatus();

    const QString m_root;
    Outbox &m_outbox;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    HealthSettings m_settings; // guarded by m_mutex
    bool m_stopping = false; // guarded by m_mutex
    bool m_runNow = false; // guarded by m_mutex
    QByteArray m_status; // guarded by m_mutex
    QString m_statusStamp; // guarded by m_mutex: the database's times the page shows
    std::atomic<bool> m_abort = false;
    std::thread m_thread;
};
