#include "Outbox.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QString stamp(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODate);
}

void logError(const char *what, const QString &detail)
{
    std::fprintf(stderr, "kestrune-server: outbox %s: %s\n", what, qPrintable(detail));
}

} // namespace

Outbox::Outbox(QString path)
    : m_path(std::move(path))
{
}

template<typename Fn> bool Outbox::withDatabase(Fn fn)
{
    std::lock_guard lock(m_mutex);
    const QString name = u"kestrune-outbox-"_s + QString::number(++m_connections);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(m_path);
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
        if (!db.open()) {
            logError("open", db.lastError().text());
        } else {
            ok = fn(db);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool Outbox::open(QString *error)
{
    const QStringList schema = {
        u"CREATE TABLE IF NOT EXISTS merkzettel ("
        " id INTEGER PRIMARY KEY,"
        " eingang TEXT NOT NULL," // UTC, ISO 8601
        " empfaenger TEXT NOT NULL,"
        " notizen TEXT NOT NULL,"
        " status TEXT NOT NULL DEFAULT 'wartet'," // wartet, gesendet, fehlgeschlagen
        " versuche INTEGER NOT NULL DEFAULT 0,"
        " naechster_versuch TEXT,"
        " gesendet TEXT,"
        " fehler TEXT)"_s,
        u"CREATE TABLE IF NOT EXISTS fehlermeldungen ("
        " id INTEGER PRIMARY KEY,"
        " eingang TEXT NOT NULL,"
        " meldung TEXT NOT NULL," // the report as received, decoded
        " email TEXT NOT NULL,"
        " sender TEXT NOT NULL,"
        " nr INTEGER,"
        " stream TEXT NOT NULL)"_s,
    };
    QString detail;
    const bool ok = withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        for (const QString &sql : schema) {
            if (!q.exec(sql)) {
                detail = q.lastError().text();
                return false;
            }
        }
        return true;
    });
    if (!ok && error)
        *error = detail.isEmpty() ? u"cannot open "_s + m_path : detail;
    return ok;
}

std::optional<qint64> Outbox::addNotepad(const QString &address, const QString &notes)
{
    std::optional<qint64> id;
    withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(u"INSERT INTO merkzettel (eingang, empfaenger, notizen) VALUES (?, ?, ?)"_s);
        q.addBindValue(stamp(QDateTime::currentDateTimeUtc()));
        q.addBindValue(address);
        q.addBindValue(notes);
        if (!q.exec()) {
            logError("insert", q.lastError().text());
            return false;
        }
        id = q.lastInsertId().toLongLong();
        return true;
    });
    return id;
}

std::optional<qint64> Outbox::addFaultReport(const FaultReport &report)
{
    std::optional<qint64> id;
    withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(u"INSERT INTO fehlermeldungen (eingang, meldung, email, sender, nr, stream)"
                  " VALUES (?, ?, ?, ?, ?, ?)"_s);
        q.addBindValue(stamp(QDateTime::currentDateTimeUtc()));
        q.addBindValue(report.text);
        q.addBindValue(report.address);
        q.addBindValue(report.station);
        q.addBindValue(report.nr ? QVariant(*report.nr) : QVariant());
        q.addBindValue(report.stream);
        if (!q.exec()) {
            logError("insert", q.lastError().text());
            return false;
        }
        id = q.lastInsertId().toLongLong();
        return true;
    });
    return id;
}

QList<Outbox::PendingMail> Outbox::dueMails(const QDateTime &now)
{
    QList<PendingMail> mails;
    withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(
                u"SELECT id, empfaenger, notizen, versuche FROM merkzettel"
                " WHERE status = 'wartet' AND (naechster_versuch IS NULL OR naechster_versuch <= ?)"
                " ORDER BY id"_s);
        q.addBindValue(stamp(now));
        if (!q.exec()) {
            logError("select", q.lastError().text());
            return false;
        }
        while (q.next())
            mails.append({ q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                    q.value(3).toInt() });
        return true;
    });
    return mails;
}

bool Outbox::markSent(qint64 id, const QDateTime &now)
{
    return withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(u"UPDATE merkzettel SET status = 'gesendet', versuche = versuche + 1,"
                  " gesendet = ?, fehler = NULL WHERE id = ?"_s);
        q.addBindValue(stamp(now));
        q.addBindValue(id);
        return q.exec();
    });
}

bool Outbox::markFailed(qint64 id, int attemptsBefore, const QString &error, const QDateTime &now)
{
    const int attempts = attemptsBefore + 1;
    const bool final = attempts >= kMaxAttempts;
    return withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(u"UPDATE merkzettel SET status = ?, versuche = ?, naechster_versuch = ?,"
                  " fehler = ? WHERE id = ?"_s);
        q.addBindValue(final ? u"fehlgeschlagen"_s : u"wartet"_s);
        q.addBindValue(attempts);
        q.addBindValue(stamp(now.addSecs(300 * attempts)));
        q.addBindValue(error);
        q.addBindValue(id);
        return q.exec();
    });
}
