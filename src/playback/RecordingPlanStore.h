#pragma once

#include "RecordingSchedule.h"

#include <QList>
#include <QString>
#include <optional>

// The planned recordings, kept in the station database (list.ksl) in a table of their
// own, "aufnahmeplan". A list from before that table has it added at start
// (ensureTable); nothing else of the file is touched. Every value goes in bound.
// Each call opens the file for its one operation (DbConnection). GUI thread.
class RecordingPlanStore {
public:
    explicit RecordingPlanStore(QString path)
        : m_path(std::move(path))
    {
    }

    // Adds the table when the list has none yet.
    bool ensureTable();
    // Every plan, in the order of their ids; nothing when the file cannot be read.
    std::optional<QList<PlannedRecording>> read();
    // The new plan's id, or nothing.
    std::optional<qint64> add(const PlannedRecording &plan);
    bool update(const PlannedRecording &plan);
    bool remove(qint64 id);
    // The run that began at `runStart` was started or refused: it never comes again.
    bool markRun(qint64 id, const QDateTime &runStart);

    QString lastError() const { return m_lastError; }

private:
    bool exec(const QString &sql, const QList<QVariant> &values, qint64 *insertedId = nullptr);

    QString m_path;
    QString m_lastError;
};
