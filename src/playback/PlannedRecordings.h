#pragma once

#include "PlannedRecordingRun.h"
#include "RecordingPlanStore.h"
#include "RecordingSchedule.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <optional>

// Runs the planned recordings: reads the plans from the station database, follows the
// schedule on a clock (a tick a second), starts and stops a PlannedRecordingRun for each
// run due, and tells the user what did not go to plan. GUI thread.
//
// A run that ends as planned, or is refused, is stored as done (lastRun); one cut short
// by the program's end is not, so a program started again within the run's time picks
// it up for the rest of it and says so.
class PlannedRecordings : public QObject {
    Q_OBJECT
public:
    // Where a station is to be recorded from.
    struct StationSource {
        QString address;
        QString name;
        QString homepage;
    };
    using StationLookup = std::function<std::optional<StationSource>(qint16 nr)>;
    // The recording settings at the time a run starts.
    struct TitleOptions {
        bool dropShortTitles = false;
        bool skipRecordedTitles = false;
    };

    PlannedRecordings(QString databasePath, StationLookup lookup, QObject *parent = nullptr);
    // Running recordings end; their files are finished.
    ~PlannedRecordings() override;

    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }
    void setFolder(const QString &folder) { m_folder = folder; }
    void setTitleOptions(std::function<TitleOptions()> options) { m_options = std::move(options); }
    // For the runs started from now on.
    void setRetryDelayMs(int ms) { m_retryDelayMs = ms; }

    // Adds the plans' table to an older list, reads the plans, looks at once what is
    // due, and ticks from then on (timer: false for tests that tick by hand).
    bool start(bool timer = true);
    // The plans were changed (the planning window): read anew, then a tick.
    void reload();
    // What is due now: stops, starts, refusals.
    void tick();

    struct Active {
        qint64 id;
        QString station;
        QDateTime until;
        PlannedRecordingRun::State state;
    };
    QList<Active> active() const;
    PlannedRecordingRun *run(qint64 id) const;
    // "Radio Süd, noch 0:42 Std." per running recording, one per line; empty: none.
    QString statusText() const;
    // The time from `now` to `until` in hours and minutes, rounded up: "0:42".
    static QString remainingText(const QDateTime &now, const QDateTime &until);
    const QList<PlannedRecording> &plans() const { return m_plans; }
    QDateTime currentTime() const { return now(); }
    RecordingPlanStore &store() { return m_store; }

signals:
    // For the status window (German).
    void message(const QString &text);
    // A recording started, ended or changed its state; also once a minute while one
    // runs, for the remaining time.
    void activeChanged();

private:
    void startRun(const RecordingScheduler::Event &event);
    // Ends at its time, or its plan was removed: stored as done either way.
    void stopRun(qint64 id);
    void markDone(qint64 id, const QDateTime &runStart);
    const PlannedRecording *plan(qint64 id) const;
    QDateTime now() const { return m_now(); }

    RecordingPlanStore m_store;
    StationLookup m_lookup;
    std::function<QDateTime()> m_now;
    std::function<TitleOptions()> m_options;
    QString m_folder;
    int m_retryDelayMs = PlannedRecordingRun::kRetryDelayMs;
    QList<PlannedRecording> m_plans;
    RecordingScheduler m_scheduler;
    struct Running {
        QPointer<PlannedRecordingRun> run; // a child: deletes itself once finished
        QDateTime runStart;
    };
    std::map<qint64, Running> m_runs; // the runs the schedule holds running
    QTimer m_timer;
    qint64 m_lastMinute = -1; // for activeChanged once a minute
};
