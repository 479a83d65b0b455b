/*
 * Keeps the outbox in a SQLite file: mails in merkzettel, addresses with their confirmation state
 * in adressen, and reports in fehlermeldungen. Each public call runs through withDatabase, which
 * works under m_mutex. It opens a fresh named connection, caps the file size, recreates the schema
 * if the file is gone, runs the call's lambda, and removes the connection. A notepad for an
 * unconfirmed address waits as 'unbestaetigt' next to a 'bestaetigung' mail that carries the link.
 * confirm turns those notes into 'wartet', dueMails hands them to the mail thread, and markSent or
 * markFailed closes them.
 */
#include "Outbox.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QString stamp(const QDateTime &t)
{
    // UTC times in this one ISO form sort as text in time order, which is why the SQL compares
    // them with < and >.
    return t.toUTC().toString(Qt::ISODate);
}

void logError(const char *what, const QString &detail)
{
    std::fprintf(stderr, "kestrune-server: outbox %s: %s\n", what, qPrintable(detail));
}

bool isFull(const QSqlError &e)
{
    // Only a full database turns into Result::Full. Callers log any other error and answer Failed.
    return e.nativeErrorCode() == u"13"; // SQLITE_FULL: the page limit was reached
}

QString newToken()
{
    // The token is 16 bytes from the system generator, written as 32 hex characters.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

const QStringList &schema()
{
    static const QStringList sql = {
        u"CREATE TABLE IF NOT EXISTS merkzettel ("
        " id INTEGER PRIMARY KEY,"
        " eingang TEXT NOT NULL," // UTC, ISO 8601
        " empfaenger TEXT NOT NULL,"
        " notizen TEXT NOT NULL," // emptied once the mail is sent or given up
        " status TEXT NOT NULL DEFAULT 'wartet'," // unbestaetigt, wartet, gesendet, fehlgeschlagen
        " versuche INTEGER NOT NULL DEFAULT 0,"
        " naechster_versuch TEXT,"
        " gesendet TEXT,"
        " fehler TEXT,"
        " art TEXT NOT NULL DEFAULT 'merkzettel')"_s, // merkzettel, bestaetigung
        u"CREATE INDEX IF NOT EXISTS merkzettel_status ON merkzettel (status, naechster_versuch)"_s,
        u"CREATE TABLE IF NOT EXISTS adressen ("
        " empfaenger TEXT PRIMARY KEY COLLATE NOCASE,"
        " token TEXT UNIQUE," // the confirmation link's, until confirmed
        " angefragt TEXT NOT NULL,"
        " bestaetigt TEXT,"
        " zuletzt TEXT)"_s,
        u"CREATE TABLE IF NOT EXISTS fehlermeldungen ("
        " id INTEGER PRIMARY KEY,"
        " eingang TEXT NOT NULL,"
        " email TEXT NOT NULL,"
        " sender TEXT NOT NULL,"
        " nr INTEGER,"
        " stream TEXT NOT NULL)"_s,
    };
    return sql;
}

bool hasColumn(QSqlDatabase &db, const QString &table, const QString &column)
{
    QSqlQuery q(db);
    q.exec(u"PRAGMA table_info("_s + table + u')');
    while (q.next()) {
        if (q.value(1).toString() == column)
            return true;
    }
    return false;
}

bool createSchema(QSqlDatabase &db, QString *detail)
{
    QSqlQuery q(db);
    for (const QString &sql : schema()) {
        // Each statement uses IF NOT EXISTS, so running createSchema on an existing file changes
        // nothing.
        if (!q.exec(sql)) {
            *detail = q.lastError().text();
            return false;
        }
    }
    // Outboxes of earlier versions: mails had no kind, reports kept a second copy.
    if (!hasColumn(db, u"merkzettel"_s, u"art"_s)
            && !q.exec(u"ALTER TABLE merkzettel ADD COLUMN art TEXT NOT NULL DEFAULT 'merkzettel'"_s)) {
        *detail = q.lastError().text();
        return false;
    }
    if (hasColumn(db, u"fehlermeldungen"_s, u"meldung"_s)
            && !q.exec(u"ALTER TABLE fehlermeldungen DROP COLUMN meldung"_s)) {
        *detail = q.lastError().text();
        return false;
    }
    return true;
}

} // namespace

Outbox::Outbox(QString path, qint64 maxBytes)
    : m_path(std::move(path))
    , m_maxBytes(maxBytes)
{
}

void Outbox::setMaxBytes(qint64 maxBytes)
{
    std::lock_guard lock(m_mutex);
    m_maxBytes = maxBytes;
}

template<typename Fn> bool Outbox::withDatabase(Fn fn)
{
    std::lock_guard lock(m_mutex);
    // A new name per call means no two calls share a connection. db goes out of scope in the inner
    // block before removeDatabase, so no copy of the connection is still in use.
    const QString name = u"kestrune-outbox-"_s + QString::number(++m_connections);
    bool ok = false;
    {
        // Taken before open, because opening creates the file.
        const bool existed = QFileInfo::exists(m_path);
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(m_path);
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
        if (!db.open()) {
            logError("open", db.lastError().text());
        } else {
            QSqlQuery limit(db);
            limit.exec(u"PRAGMA page_size"_s);
            // The page size comes from the file, or 4096 when it cannot be read. For example
            // 10485760 bytes / 4096 = 2560 pages, and never fewer than 16. The limit is set on
            // every new connection.
            const qint64 pageSize = limit.next() ? limit.value(0).toLongLong() : 4096;
            limit.exec(u"PRAGMA max_page_count = "_s
                    + QString::number(std::max<qint64>(16, m_maxBytes / std::max<qint64>(pageSize, 512))));
            QString detail;
            if (!existed) {
                // Removed while running (or never there): made anew rather than failing
                // every request until a restart.
                if (m_connections > 1)
                    logError("missing", u"made anew: "_s + m_path);
                if (!createSchema(db, &detail))
                    logError("schema", detail);
            }
            // withDatabase returns fn's result. A failed open returns false without calling fn.
            ok = fn(db);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool Outbox::open(QString *error)
{
    QString detail;
    // The schema may already have been made inside withDatabase for a new file. Running it again
    // here changes nothing and reports any error.
    const bool ok = withDatabase([&](QSqlDatabase &db) { return createSchema(db, &detail); });
    if (!ok && error)
        *error = detail.isEmpty() ? u"cannot open "_s + m_path : detail;
    return ok;
}

Outbox::Result Outbox::addNotepad(
        const QString &address, const QString &notes, const QString &linkBase)
{
    Result result = Result::Failed;
    withDatabase([&](QSqlDatabase &db) {
        const QString now = stamp(QDateTime::currentDateTimeUtc());
        // The rollback drops every insert of this call, so a partial notepad never stays. false
        // goes back to withDatabase.
        const auto fail = [&](QSqlQuery &q) {
            result = isFull(q.lastError()) ? Result::Full : Result::Failed;
            if (result == Result::Failed)
                logError("insert", q.lastError().text());
            db.rollback();
            return false;
        };
        db.transaction();
        QSqlQuery q(db);
        q.prepare(u"SELECT bestaetigt, angefragt FROM adressen WHERE empfaenger = ?"_s);
        q.addBindValue(address);
        if (!q.exec())
            return fail(q);
        const bool known = q.next();
        // The address key is NOCASE, so this lookup ignores case. An address row with a pending
        // token counts as known but not confirmed.
        const bool confirmed = known && !q.value(0).isNull();
        const QString requested = known ? q.value(1).toString() : QString();
        q.finish();
        // A note for a confirmed address takes the default status 'wartet' and is due at once. The
        // zuletzt update keeps the address from being purged.
        if (confirmed) {
            q.prepare(u"INSERT INTO merkzettel (eingang, empfaenger, notizen) VALUES (?, ?, ?)"_s);
            q.addBindValue(now);
            q.addBindValue(address);
            q.addBindValue(notes);
            if (!q.exec())
                return fail(q);
            q.prepare(u"UPDATE adressen SET zuletzt = ? WHERE empfaenger = ?"_s);
            q.addBindValue(now);
            q.addBindValue(address);
            if (!q.exec())
                return fail(q);
            result = Result::Queued;
            return db.commit();
        }
        q.prepare(u"SELECT count(*) FROM merkzettel WHERE empfaenger = ? COLLATE NOCASE"
                  " AND status = 'unbestaetigt'"_s);
        q.addBindValue(address);
        if (!q.exec() || !q.next())
            return fail(q);
        const int waiting = q.value(0).toInt();
        q.finish();
        // Once kMaxUnconfirmedPerAddress notes are waiting, the new note is not stored, yet the
        // result is still NeedsConfirmation.
        if (waiting < kMaxUnconfirmedPerAddress) {
            q.prepare(u"INSERT INTO merkzettel (eingang, empfaenger, notizen, status)"
                      " VALUES (?, ?, ?, 'unbestaetigt')"_s);
            q.addBindValue(now);
            q.addBindValue(address);
            q.addBindValue(notes);
            if (!q.exec())
                return fail(q);
        }
        // One confirmation mail an hour at most: a lost mail can be asked for again,
        // but nobody can flood an address with them.
        const QString hourAgo = stamp(QDateTime::currentDateTimeUtc().addSecs(-3600));
        // Example: asked at 10:00, a new request at 10:30 has hourAgo 09:30, so no mail is sent.
        // At 11:05 hourAgo is 10:05, so a new token and mail follow. The REPLACE swaps the row, so
        // the old link stops working.
        if (!known || requested < hourAgo) {
            const QString token = newToken();
            q.prepare(u"INSERT OR REPLACE INTO adressen (empfaenger, token, angefragt)"
                      " VALUES (?, ?, ?)"_s);
            q.addBindValue(address);
            q.addBindValue(token);
            q.addBindValue(now);
            if (!q.exec())
                return fail(q);
            q.prepare(u"INSERT INTO merkzettel (eingang, empfaenger, notizen, art)"
                      " VALUES (?, ?, ?, 'bestaetigung')"_s);
            q.addBindValue(now);
            q.addBindValue(address);
            // The link goes into notizen. The mail takes the default status 'wartet', so it is
            // sent while the address is still unconfirmed.
            q.addBindValue(QString(linkBase + token));
            if (!q.exec())
                return fail(q);
        }
        result = Result::NeedsConfirmation;
        return db.commit();
    });
    return result;
}

bool Outbox::confirm(const QString &token)
{
    bool confirmed = false;
    withDatabase([&](QSqlDatabase &db) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        db.transaction();
        QSqlQuery q(db);
        // A token works once, because it is nulled and bestaetigt set, and only within 24 hours of
        // angefragt.
        q.prepare(u"SELECT empfaenger FROM adressen WHERE token = ? AND bestaetigt IS NULL"
                  " AND angefragt > ?"_s);
        q.addBindValue(token);
        q.addBindValue(stamp(now.addSecs(-24 * 3600)));
        if (!q.exec() || !q.next()) {
            db.rollback();
            return false;
        }
        const QString address = q.value(0).toString();
        q.finish();
        q.prepare(u"UPDATE adressen SET bestaetigt = ?, zuletzt = ?, token = NULL"
                  " WHERE empfaenger = ?"_s);
        q.addBindValue(stamp(now));
        q.addBindValue(stamp(now));
        q.addBindValue(address);
        // Both updates run in one transaction, so the address is confirmed and its notes released
        // together or not at all.
        QSqlQuery release(db);
        // NOCASE here matches the case-free address key, so notes stored under other letter case
        // are released too.
        release.prepare(u"UPDATE merkzettel SET status = 'wartet' WHERE status = 'unbestaetigt'"
                        " AND empfaenger = ? COLLATE NOCASE"_s);
        release.addBindValue(address);
        if (!q.exec() || !release.exec()) {
            logError("confirm", q.lastError().text() + release.lastError().text());
            db.rollback();
            return false;
        }
        confirmed = db.commit();
        return confirmed;
    });
    return confirmed;
}

QList<FaultReport> Outbox::faultReportsSince(const QDateTime &since)
{
    QList<FaultReport> out;
    withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        // Only nr, stream and station are filled. text and address of the returned reports stay
        // empty.
        q.prepare(u"SELECT nr, stream, sender FROM fehlermeldungen WHERE eingang >= ? ORDER BY id"_s);
        q.addBindValue(stamp(since));
        if (!q.exec())
            return false;
        while (q.next()) {
            FaultReport r;
            if (!q.value(0).isNull())
                r.nr = q.value(0).toInt();
            r.stream = q.value(1).toString();
            r.station = q.value(2).toString();
            out << r;
        }
        return true;
    });
    return out;
}

Outbox::Result Outbox::addFaultReport(const FaultReport &report)
{
    Result result = Result::Failed;
    withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(u"INSERT INTO fehlermeldungen (eingang, email, sender, nr, stream)"
                  " VALUES (?, ?, ?, ?, ?)"_s);
        q.addBindValue(stamp(QDateTime::currentDateTimeUtc()));
        q.addBindValue(report.address);
        q.addBindValue(report.station);
        // A missing number is stored as NULL, which faultReportsSince reads back as an empty nr.
        q.addBindValue(report.nr ? QVariant(*report.nr) : QVariant());
        q.addBindValue(report.stream);
        if (!q.exec()) {
            result = isFull(q.lastError()) ? Result::Full : Result::Failed;
            if (result == Result::Failed)
                logError("insert", q.lastError().text());
            return false;
        }
        result = Result::Queued;
        return true;
    });
    return result;
}

QList<Outbox::PendingMail> Outbox::dueMails(const QDateTime &now, int limit)
{
    QList<PendingMail> mails;
    withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        // A mail is due when it never failed (NULL) or its retry time has passed, taken oldest id
        // first. 'unbestaetigt' notes are never picked.
        q.prepare(u"SELECT id, art, empfaenger, notizen, versuche FROM merkzettel"
                  " WHERE status = 'wartet' AND (naechster_versuch IS NULL OR naechster_versuch <= ?)"
                  " ORDER BY id LIMIT ?"_s);
        q.addBindValue(stamp(now));
        q.addBindValue(limit);
        if (!q.exec()) {
            logError("select", q.lastError().text());
            return false;
        }
        while (q.next())
            mails.append({ q.value(0).toLongLong(),
                    q.value(1).toString() == u"bestaetigung" ? Kind::Confirmation : Kind::Notepad,
                    q.value(2).toString(), q.value(3).toString(), q.value(4).toInt() });
        return true;
    });
    return mails;
}

bool Outbox::markSent(qint64 id, const QDateTime &now)
{
    // The content is not kept once delivered.
    return withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(u"UPDATE merkzettel SET status = 'gesendet', versuche = versuche + 1,"
                  " gesendet = ?, fehler = NULL, notizen = '' WHERE id = ?"_s);
        q.addBindValue(stamp(now));
        q.addBindValue(id);
        return q.exec();
    });
}

bool Outbox::markFailed(
        qint64 id, int attemptsBefore, bool permanent, const QString &error, const QDateTime &now)
{
    const int attempts = attemptsBefore + 1;
    // A permanent refusal or reaching kMaxAttempts ends the mail. Otherwise the next try waits 300
    // seconds times attempts: 5 minutes after the first failure, 10 after the second.
    const bool final = permanent || attempts >= kMaxAttempts;
    withDatabase([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(final ? u"UPDATE merkzettel SET status = 'fehlgeschlagen', versuche = ?,"
                          " naechster_versuch = NULL, fehler = ?, notizen = '' WHERE id = ?"_s
                        : u"UPDATE merkzettel SET versuche = ?, naechster_versuch = ?,"
                          " fehler = ? WHERE id = ?"_s);
        q.addBindValue(attempts);
        // The bind order follows each statement's placeholders. Only the retry form has a retry
        // time.
        if (!final)
            q.addBindValue(stamp(now.addSecs(300 * attempts)));
        q.addBindValue(error.left(500));
        q.addBindValue(id);
        return q.exec();
    });
    // Returns whether the mail was given up, not whether the update worked.
    return final;
}

int Outbox::purge(const QDateTime &now, int keepDays)
{
    int removed = 0;
    withDatabase([&](QSqlDatabase &db) {
        const QString dayAgo = stamp(now.addSecs(-24 * 3600));
        const QString keepFrom = stamp(now.addDays(-keepDays));
        const struct {
            QString sql;
            QString before;
        } steps[] = {
            { u"DELETE FROM merkzettel WHERE eingang < ? AND (status = 'unbestaetigt'"
              " OR (art = 'bestaetigung' AND status = 'wartet'))"_s,
                    dayAgo },
            { u"DELETE FROM adressen WHERE bestaetigt IS NULL AND angefragt < ?"_s, dayAgo },
            { u"DELETE FROM merkzettel WHERE status IN ('gesendet', 'fehlgeschlagen')"
              " AND eingang < ?"_s,
                    keepFrom },
            { u"DELETE FROM adressen WHERE bestaetigt IS NOT NULL AND zuletzt < ?"_s, keepFrom },
            { u"DELETE FROM fehlermeldungen WHERE eingang < ?"_s, keepFrom },
        };
        QSqlQuery q(db);
        for (const auto &s : steps) {
            q.prepare(s.sql);
            q.addBindValue(s.before);
            if (!q.exec()) {
                logError("purge", q.lastError().text());
                return false;
            }
            // The steps run without a transaction. When one fails, the deletions of earlier steps
            // stay and their rows are counted.
            removed += q.numRowsAffected();
        }
        return true;
    });
    return removed;
}
