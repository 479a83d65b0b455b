/*
 * Builds and alters SQLite files for tests through QtSql and holds files locked or read-only while
 * a guard object lives. Each function opens a connection under a name made unique by a UUID, works
 * in an inner scope and removes the connection before returning, so no connection stays
 * registered. ForeignLock keeps its connection, with an exclusive transaction, until release or
 * destruction. ReadOnlyFile takes away write access in its constructor and gives it back in its
 * destructor.
 */
#include "FixtureDb.h"

#include "DatabaseSchema.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <unistd.h>

// Returns false when the file cannot be opened or the DROP fails, for example when the table is
// already gone.
bool dropPlanTable(const QString &path)
{
    // A UUID in the name keeps this connection apart from any other registered one, since
    // addDatabase replaces a connection of the same name.
    const QString name = QStringLiteral("older-") + QUuid::createUuid().toString();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open() && QSqlQuery(db).exec(QStringLiteral("DROP TABLE aufnahmeplan"));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Each step runs only while ok is still true, so the first failure stops the rest and is returned.
bool writeFixtureDb(
        const QString &path, const QList<FixtureStation> &stations, const QStringList &notepad)
{
    const QString name = QStringLiteral("fixture-") + QUuid::createUuid().toString();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open() && DatabaseSchema::create(db) && DatabaseSchema::createPlanTable(db);
        QSqlQuery q(db);
        for (const FixtureStation &s : stations) {
            if (!ok)
                break;
            // Sprache, SenderLink and SenderBild are fixed texts; the other 14 columns take the
            // placeholders, bound in the order of the loop below.
            q.prepare(QStringLiteral(
                    "INSERT INTO liste (Nr, SenderName, SenderUrl, Genre, Bitrate, Land, Ort,"
                    " Sprache, beschreibung, standard, Counter, bewertung, zuletzt, Favorit,"
                    " Absenkung, SenderLink, SenderBild) VALUES "
                    "(?,?,?,?,?,?,?,'ger',?,?,?,?,?,?,?,"
                    "'https://example.org/','bild.png')"));
            // The values must keep the order of the column list; the bool fields go in as 1 or 0.
            for (const QVariant &v : { QVariant(s.nr), s.name, s.url, QVariant(s.genre),
                         QVariant(s.bitrate), QVariant(s.land), QVariant(s.ort), s.beschreibung,
                         QVariant(s.standard ? 1 : 0), QVariant(s.counter), QVariant(s.bewertung),
                         s.zuletzt, QVariant(s.favorit ? 1 : 0), QVariant(s.absenkung) })
                q.addBindValue(v);
            ok = q.exec();
        }
        // The settings row is written only if every station was inserted.
        ok = ok
                && q.exec(QStringLiteral(
                        "INSERT INTO einstellungen (Revision, Datum) VALUES ('7', '01.01.2026')"));
        for (const QString &line : notepad) {
            if (!ok)
                break;
            q.prepare(QStringLiteral("INSERT INTO merkzettel (titel) VALUES (?)"));
            q.addBindValue(line);
            ok = q.exec();
        }
        // The query is finished before the connection closes.
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// An unreadable file gives the same empty result as an empty one.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// If the open or BEGIN EXCLUSIVE fails, held() is false, but the connection stays registered until
// release.
ForeignLock::ForeignLock(const QString &path)
    : m_name(QUuid::createUuid().toString())
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(path);
    m_held = db.open() && QSqlQuery(db).exec(QStringLiteral("BEGIN EXCLUSIVE"));
}

void ForeignLock::release()
{
    // The cleared name makes a second call, such as the destructor's after an explicit release, do
    // nothing.
    if (m_name.isEmpty())
        return;
    {
        // The false argument fetches the connection without opening it again.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (m_held)
            QSqlQuery(db).exec(QStringLiteral("COMMIT"));
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
    m_name.clear();
    m_held = false;
}

ReadOnlyFile::ReadOnlyFile(const QString &path)
    : m_path(path)
{
    // For root, permissions are not enough, so the immutable flag is tried and ok() only reports
    // whether chattr succeeded.
    if (::getuid() == 0) {
        // Root writes through permissions; the immutable flag stops it (ext4, tmpfs no).
        m_immutable = QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("+i"), path }) == 0;
        m_ok = m_immutable;
    } else {
        m_ok = QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    }
}

ReadOnlyFile::~ReadOnlyFile()
{
    // The restore adds write access for the owner only, to whatever permissions the file has then.
    if (m_immutable)
        QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("-i"), m_path });
    else if (m_ok)
        QFile::setPermissions(m_path, QFile::permissions(m_path) | QFileDevice::WriteOwner);
}
