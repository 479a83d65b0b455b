/*
 * Stores planned recordings in one table of the database file at m_path. Each call opens its own
 * DbConnection, for reading or writing, just for that call. exec prepares the SQL and binds values
 * to its question marks in order. read turns rows into PlannedRecording values and brings stored
 * numbers back into range. Times are ISO text, or SQL NULL when invalid. m_lastError is set only
 * on failure, so it is read right after a call returns false or nothing.
 */
#include "RecordingPlanStore.h"

#include "DatabaseSchema.h"
#include "DbConnection.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {
// Times are stored as local ISO text ("2026-12-04T21:40:00"), as a person reads them.
QVariant timeValue(const QDateTime &t)
{
    // An invalid time is bound as a null QString value and so stored as NULL; timeOf turns NULL
    // back into an invalid QDateTime.
    return t.isValid() ? QVariant(t.toString(Qt::ISODate)) : QVariant(QMetaType(QMetaType::QString));
}

QDateTime timeOf(const QVariant &v)
{
    // Text that does not parse as ISO also gives an invalid QDateTime.
    return v.isNull() ? QDateTime() : QDateTime::fromString(v.toString(), Qt::ISODate);
}
} // namespace

bool RecordingPlanStore::exec(const QString &sql, const QList<QVariant> &values, qint64 *insertedId)
{
    DbConnection conn(m_path, DbConnection::Mode::OpenForWriting);
    if (!conn.isOpen()) {
        m_lastError = conn.errorText();
        return false;
    }
    QSqlQuery q(conn.db());
    if (!q.prepare(sql)) {
        m_lastError = q.lastError().text();
        return false;
    }
    // Values bind in list order to the placeholders, so the list must match the placeholders in
    // number and order.
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        m_lastError = q.lastError().text();
        return false;
    }
    // Only add asks for this: the row id SQLite gave the inserted row.
    if (insertedId)
        *insertedId = q.lastInsertId().toLongLong();
    return true;
}

bool RecordingPlanStore::ensureTable()
{
    {
        // Looked for first: a list that has the table is not written to at all.
        DbConnection conn(m_path, DbConnection::Mode::OpenForReading);
        // When the file cannot be opened for reading, the code goes on to the opening for writing
        // below, and that error is the one reported.
        if (conn.isOpen()) {
            QSqlQuery q(conn.db());
            if (q.exec(u"SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'aufnahmeplan'"_s)
                    && q.next())
                return true;
        }
    }
    DbConnection conn(m_path, DbConnection::Mode::OpenForWriting);
    if (!conn.isOpen()) {
        m_lastError = conn.errorText();
        return false;
    }
    QSqlDatabase db = conn.db();
    return DatabaseSchema::createPlanTable(db, &m_lastError);
}

std::optional<QList<PlannedRecording>> RecordingPlanStore::read()
{
    DbConnection conn(m_path, DbConnection::Mode::OpenForReading);
    if (!conn.isOpen()) {
        m_lastError = conn.errorText();
        return std::nullopt;
    }
    QSqlQuery q(conn.db());
    if (!q.exec(u"SELECT Id, SenderNr, SenderName, Beginn, Minuten, Wiederholung, Wochentage,"
                " Titelweise, ZuletztGelaufen FROM aufnahmeplan ORDER BY Id"_s)) {
        m_lastError = q.lastError().text();
        return std::nullopt;
    }
    QList<PlannedRecording> plans;
    while (q.next()) {
        PlannedRecording p;
        p.id = q.value(0).toLongLong();
        // The station number is narrowed to 16 bits.
        p.stationNr = qint16(q.value(1).toInt());
        p.stationName = q.value(2).toString();
        p.start = timeOf(q.value(3));
        p.minutes = q.value(4).toInt();
        // Out-of-range stored values are clamped, for example 5 becomes 2 and -1 becomes 0.
        p.repeat = PlannedRecording::Repeat(qBound(0, q.value(5).toInt(), 2));
        // Only the seven weekday bits are kept, for example 0xFF becomes 0x7F, so a plan read here
        // never has the bit that isValid refuses for weekly plans.
        p.weekdays = quint8(q.value(6).toInt() & 0x7F);
        // Any nonzero value counts as true.
        p.byTitle = q.value(7).toInt() != 0;
        p.lastRun = timeOf(q.value(8));
        plans.append(p);
    }
    return plans;
}

std::optional<qint64> RecordingPlanStore::add(const PlannedRecording &plan)
{
    qint64 id = 0;
    // The values follow the column list: repeat and weekdays go in as ints and byTitle as 1 or 0;
    // the new id comes back through exec.
    if (!exec(u"INSERT INTO aufnahmeplan (SenderNr, SenderName, Beginn, Minuten, Wiederholung,"
               " Wochentage, Titelweise, ZuletztGelaufen) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"_s,
                { plan.stationNr, plan.stationName, timeValue(plan.start), plan.minutes,
                        int(plan.repeat), int(plan.weekdays), plan.byTitle ? 1 : 0,
                        timeValue(plan.lastRun) },
                &id))
        return std::nullopt;
    return id;
}

bool RecordingPlanStore::update(const PlannedRecording &plan)
{
    // Id is bound last because its placeholder comes last, in the WHERE clause.
    return exec(u"UPDATE aufnahmeplan SET SenderNr = ?, SenderName = ?, Beginn = ?, Minuten = ?,"
                " Wiederholung = ?, Wochentage = ?, Titelweise = ?, ZuletztGelaufen = ?"
                " WHERE Id = ?"_s,
            { plan.stationNr, plan.stationName, timeValue(plan.start), plan.minutes,
                    int(plan.repeat), int(plan.weekdays), plan.byTitle ? 1 : 0,
                    timeValue(plan.lastRun), plan.id });
}

bool RecordingPlanStore::remove(qint64 id)
{
    // A DELETE or UPDATE that matches no row still succeeds, so an unknown id returns true.
    return exec(u"DELETE FROM aufnahmeplan WHERE Id = ?"_s, { id });
}

bool RecordingPlanStore::markRun(qint64 id, const QDateTime &runStart)
{
    return exec(u"UPDATE aufnahmeplan SET ZuletztGelaufen = ? WHERE Id = ?"_s,
            { timeValue(runStart), id });
}
