#pragma once

#include "HealthRules.h"
#include "StationProbe.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

struct sqlite3;

// One change the check made to the published list.
struct ListChange {
    enum class Kind { Dropped, Moved, Bitrate };
    qint64 at = 0; // UTC seconds
    int nr = 0;
    Kind kind = Kind::Dropped;
    QString name; // the station's name in the list, for the reader
    QString before, after; // address or bit rate; empty for a drop's "after"
};

// A run of the check as the operator sees it.
struct CheckRun {
    qint64 id = 0;
    qint64 started = 0; // UTC seconds
    qint64 durationMs = 0;
    int checked = 0, reachable = 0, failing = 0, dropped = 0, moved = 0, corrected = 0;
    QString revision; // the list published after it, empty when nothing changed
    // Why its changes were not published (too many for one run), empty when they were.
    QString held;
    bool complete = false; // false while it runs or when it was cut short
};

struct FailingStation {
    int nr = 0;
    QString url;
    qint64 failingSince = 0;
    int failedChecks = 0;
    QString failure;
};

// The check's memory, DIR/health.sqlite (SQLite through its C interface, every value
// bound, WAL so that the report and /status read while a run writes): what each
// station did at its last checks, every probe's result for `keepDays`, the runs, and the
// changes made to the published list. One connection per object; one thread at a time
// uses an object (the check's thread, or a command), other processes may open their own.
class HealthStore {
public:
    explicit HealthStore(QString path);
    ~HealthStore();
    HealthStore(const HealthStore &) = delete;
    HealthStore &operator=(const HealthStore &) = delete;

    bool open(QString *error);

    QMap<int, StationHealth> stations();
    // The run's probe results and the stations' new state, in one transaction per call.
    struct Outcome {
        int nr = 0;
        ProbeResult probe;
        StationHealth health;
    };
    bool record(qint64 runId, qint64 at, const QList<Outcome> &outcomes);

    qint64 beginRun(qint64 started);
    bool finishRun(const CheckRun &run);
    std::optional<CheckRun> lastRun(bool completeOnly = false);

    bool addChanges(qint64 runId, const QList<ListChange> &changes);
    QList<ListChange> changes(qint64 sinceUtc = 0);

    QList<FailingStation> failingLongest(int limit);
    // Drops probe results older than keepDays.
    int purge(qint64 now, int keepDays);

private:
    bool exec(const char *sql);
    const QString m_path;
    sqlite3 *m_db = nullptr;
};

QString changeKindName(ListChange::Kind kind);
