/*
 * Runs the station check on its own thread and keeps a ready status page. The constructor builds
 * the page and then starts run(), which loops under m_mutex: it picks up the newest run start from
 * the database and sleeps on m_wake until the interval is due or runNow() or setSettings() wakes
 * it. It releases the lock for the whole check, so callers never wait on a run. statusPage()
 * rebuilds the page only when the database files' stamps change.
 */
#include "HealthSchedule.h"

#include "HealthReport.h"
#include "Outbox.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimeZone>

#include <pthread.h>

#include <cstdio>

using namespace Qt::StringLiterals;

HealthSchedule::HealthSchedule(QString root, HealthSettings settings, Outbox &outbox)
    : m_root(std::move(root))
    , m_outbox(outbox)
    , m_settings(std::move(settings))
{
    // The page exists before the thread starts. The thread starts last, once every member it reads
    // is set.
    refreshStatus();
    m_thread = std::thread([this] { run(); });
}

HealthSchedule::~HealthSchedule()
{
    {
        std::lock_guard lock(m_mutex);
        // This is set under the lock, so the thread cannot miss the wakeup between its check of
        // m_stopping and its wait.
        m_stopping = true;
    }
    // The check sees this flag through request.abort, so a run under way stops without needing the
    // lock.
    m_abort = true;
    m_wake.notify_one();
    m_thread.join();
}

void HealthSchedule::setSettings(const HealthSettings &settings)
{
    {
        std::lock_guard lock(m_mutex);
        m_settings = settings;
    }
    m_wake.notify_one();
}

void HealthSchedule::runNow()
{
    {
        std::lock_guard lock(m_mutex);
        m_runNow = true;
    }
    m_wake.notify_one();
}

QByteArray HealthSchedule::statusPage()
{
    // Read anew when the database changed, also by the check command in another
    // process; WAL lets this read while a run writes.
    const QString db = healthDatabasePath(m_root);
    const QFileInfo main(db), wal(db + u"-wal"_s);
    // The stamp combines the main file's time, the WAL's time and the WAL's size, so a write that
    // touches only the WAL still changes it.
    const QString stamp = QString::number(main.lastModified().toMSecsSinceEpoch()) + u'/'
            + QString::number(wal.lastModified().toMSecsSinceEpoch()) + u'/'
            + QString::number(wal.size());
    {
        std::lock_guard lock(m_mutex);
        if (stamp == m_statusStamp)
            return m_status;
    }
    // The page is built outside the lock because reading the database takes time; two callers may
    // both rebuild it.
    refreshStatus();
    std::lock_guard lock(m_mutex);
    m_statusStamp = stamp;
    return m_status;
}

void HealthSchedule::refreshStatus()
{
    // A fresh connection is opened on each call. If it cannot be opened, the page is built from an
    // empty overview.
    HealthStore store(healthDatabasePath(m_root));
    QString error;
    QByteArray page;
    if (store.open(&error))
        page = reportPage(readOverview(store)).toUtf8();
    else
        page = reportPage({}).toUtf8();
    std::lock_guard lock(m_mutex);
    m_status = page;
}

void HealthSchedule::run()
{
    pthread_setname_np(pthread_self(), "check");
    const QDateTime started = QDateTime::currentDateTimeUtc();
    // The last run of any process on this root (the check command counts too).
    const auto lastRunStart = [this]() -> std::optional<qint64> {
        HealthStore store(healthDatabasePath(m_root));
        QString error;
        if (!store.open(&error))
            return std::nullopt;
        const auto last = store.lastRun();
        return last ? std::optional<qint64>(last->started) : std::nullopt;
    };
    std::optional<qint64> lastStart = lastRunStart();
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        lock.unlock();
        // Only a later start is taken, so a run by another process on this root postpones the next
        // run here.
        if (const auto other = lastRunStart(); other && (!lastStart || *other > *lastStart))
            lastStart = other;
        lock.lock();
        if (m_stopping)
            break;
        const int hours = m_settings.intervalHours;
        // An interval of zero or less turns off timed runs; the loop re-evaluates after every
        // wakeup, spurious ones included.
        if (hours <= 0 && !m_runNow) {
            m_wake.wait(lock);
            continue;
        }
        // Example: a last start of 1000 with 6 hours gives due 1000 + 21600 = 22600.
        const qint64 due =
                (lastStart ? *lastStart : started.toSecsSinceEpoch()) + qint64(hours) * 3600;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // At now 22000 the wait is min(600, 60) = 60 seconds, after which the loop recomputes.
        if (now < due && !m_runNow) {
            // Woken early by a change of settings or the stop; at most a minute asleep so
            // a changed clock is noticed.
            m_wake.wait_for(lock, std::chrono::seconds(std::min<qint64>(due - now, 60)));
            continue;
        }
        // The flag is cleared before unlocking, so a runNow() during this run asks for another run
        // right after it.
        m_runNow = false;
        CheckRequest request;
        request.root = m_root;
        request.settings = m_settings;
        lock.unlock();
        request.now = QDateTime::currentDateTimeUtc();
        request.reports = m_outbox.faultReportsSince(lastStart
                        ? QDateTime::fromSecsSinceEpoch(*lastStart, Qt::UTC)
                        : started.addDays(-30));
        request.abort = &m_abort;
        std::fprintf(stderr,
                "kestrune-server: Senderprüfung beginnt (%lld gemeldete Sender zuerst)\n",
                static_cast<long long>(request.reports.size()));
        CheckRun result;
        QString error;
        const bool ok = runHealthCheck(request, &result, &error);
        // This is set even when the run failed or was cut short, so a failing check waits a full
        // interval.
        lastStart = request.now.toSecsSinceEpoch();
        if (!ok)
            std::fprintf(stderr, "kestrune-server: Senderprüfung: %s\n", qPrintable(error));
        else if (!result.complete)
            std::fprintf(stderr,
                    "kestrune-server: Senderprüfung abgebrochen nach %d Sendern, nichts "
                    "veröffentlicht\n",
                    result.checked);
        else
            std::fprintf(stderr,
                    "kestrune-server: Senderprüfung fertig in %lld ms: %d geprüft, %d erreichbar, "
                    "%d gestrichen, %d umgezogen, %d Bitraten korrigiert%s%s\n",
                    static_cast<long long>(result.durationMs), result.checked, result.reachable,
                    result.dropped, result.moved, result.corrected,
                    result.revision.isEmpty() ? "" : ", Revision ", qPrintable(result.revision));
        refreshStatus();
        lock.lock();
    }
}
