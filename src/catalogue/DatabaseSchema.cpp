/*
 * Defines the SQL of a station database's tables, creates them on a fresh connection, and checks
 * whether an existing file is a usable station database. checkFile works in a fixed order: the
 * file must exist, then it is opened for writing through DbConnection and checked page by page for
 * integrity, then each of the three tables must have its required fields, and finally
 * einstellungen must hold a row. The first failure decides the returned FileState. create and
 * createPlanTable only run CREATE statements and pass on the driver's error text.
 */
#include "DatabaseSchema.h"

#include "DbConnection.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace DatabaseSchema {

namespace {

// Field names and types. The yes/no fields hold 0 or 1; Nr stays in the 16-bit range
// the program keeps station numbers in.
const char *const kCreateListe =
        "CREATE TABLE liste ("
        " Nr INTEGER PRIMARY KEY NOT NULL CHECK (Nr BETWEEN -32768 AND 32767),"
        " SenderName TEXT, SenderUrl TEXT, Genre TEXT, Bitrate TEXT, Land TEXT, Ort TEXT,"
        " Sprache TEXT, beschreibung TEXT,"
        " standard INTEGER NOT NULL DEFAULT 0, Counter INTEGER NOT NULL DEFAULT 0,"
        " bewertung INTEGER NOT NULL DEFAULT 0, zuletzt TEXT,"
        " Favorit INTEGER NOT NULL DEFAULT 0, Absenkung REAL NOT NULL DEFAULT 50,"
        " SenderLink TEXT, SenderBild TEXT,"
        " extra1 TEXT, extra2 TEXT, Extra3 TEXT, Extra4 TEXT, Extra5 TEXT)";
// create inserts no row here, and checkFile reports WrongSchema until the caller has added one.
const char *const kCreateEinstellungen =
        "CREATE TABLE einstellungen ("
        " M1 INTEGER, M2 INTEGER, M3 INTEGER, M4 INTEGER, M5 INTEGER, M6 INTEGER,"
        " M1name TEXT, M2name TEXT, M3name TEXT, M4name TEXT, M5name TEXT, M6name TEXT,"
        " Revision TEXT, Datum TEXT, extra2 TEXT)";
const char *const kCreateMerkzettel = "CREATE TABLE merkzettel (titel TEXT)";
// Lists from before planned recordings lack it; the program adds it at start.
const char *const kCreateAufnahmeplan =
        "CREATE TABLE IF NOT EXISTS aufnahmeplan ("
        " Id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " SenderNr INTEGER NOT NULL, SenderName TEXT,"
        " Beginn TEXT NOT NULL, Minuten INTEGER NOT NULL CHECK (Minuten BETWEEN 1 AND 1440),"
        " Wiederholung INTEGER NOT NULL DEFAULT 0 CHECK (Wiederholung BETWEEN 0 AND 2),"
        " Wochentage INTEGER NOT NULL DEFAULT 0, Titelweise INTEGER NOT NULL DEFAULT 1,"
        " ZuletztGelaufen TEXT)";

// These are the lower-case field names checkFile expects in each table. The names read from the
// file are lower-cased before matching, so the case used in the file does not matter. Any table
// name other than liste or einstellungen gets the merkzettel list. Extra fields in a file are
// accepted, and aufnahmeplan is not checked.
const QStringList &requiredFields(const QString &table)
{
    static const QStringList liste = { u"nr"_s, u"sendername"_s, u"senderurl"_s, u"genre"_s,
        u"bitrate"_s, u"land"_s, u"ort"_s, u"sprache"_s, u"beschreibung"_s, u"standard"_s,
        u"counter"_s, u"bewertung"_s, u"zuletzt"_s, u"favorit"_s, u"absenkung"_s, u"senderlink"_s,
        u"senderbild"_s, u"extra1"_s, u"extra2"_s, u"extra3"_s, u"extra4"_s, u"extra5"_s };
    static const QStringList einstellungen = { u"m1"_s, u"m2"_s, u"m3"_s, u"m4"_s, u"m5"_s, u"m6"_s,
        u"m1name"_s, u"m2name"_s, u"m3name"_s, u"m4name"_s, u"m5name"_s, u"m6name"_s, u"revision"_s,
        u"datum"_s, u"extra2"_s };
    static const QStringList merkzettel = { u"titel"_s };
    if (table == u"liste")
        return liste;
    if (table == u"einstellungen")
        return einstellungen;
    return merkzettel;
}

} // namespace

bool createPlanTable(QSqlDatabase &db, QString *error)
{
    QSqlQuery q(db);
    // IF NOT EXISTS makes a repeated call succeed without touching an existing table.
    if (q.exec(QString::fromLatin1(kCreateAufnahmeplan)))
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

bool create(QSqlDatabase &db, QString *error)
{
    QSqlQuery q(db);
    // Stops at the first failing statement, so a failure can leave the earlier tables already
    // created. On a database that already has one of these tables, its CREATE TABLE fails.
    for (const char *sql : { kCreateListe, kCreateEinstellungen, kCreateMerkzettel }) {
        if (!q.exec(QString::fromLatin1(sql))) {
            if (error)
                *error = q.lastError().text();
            return false;
        }
    }
    return true;
}

FileState checkFile(const QString &path, QString *detail, int busyTimeoutMs)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return FileState::Missing;

    auto failed = [detail](const QString &text, int code) {
        if (detail)
            *detail = text;
        // Masks the extended code down to its primary code, so only the low byte picks the state;
        // for example SQLITE_BUSY_RECOVERY counts as SQLITE_BUSY.
        switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return FileState::Locked;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: return FileState::NotADatabase;
        default: return FileState::Unreadable;
        }
    };
    // Opened for writing so that the journal roll-back described below can take place. An open
    // failure is mapped through failed by its native error code.
    DbConnection conn(path, DbConnection::Mode::OpenForWriting, busyTimeoutMs);
    if (!conn.isOpen())
        return failed(conn.errorText(), conn.errorCode());
    sqlite3 *db = conn.handle();
    // The first statement rolls back a journal left by a write cut off in its commit.
    // integrity_check then reads every page and index: a truncated file, torn pages or
    // rows out of order, which a bare open would not notice until some later query ran
    // into them.
    QStringList problems;
    const int rc = sqlite3_exec(
            db, "PRAGMA integrity_check(20)",
            [](void *out, int, char **values, char **) {
                // Each result row has a single column. A limit of 20 caps the number of problems
                // listed, and a healthy file yields the single row "ok".
                static_cast<QStringList *>(out)->append(QString::fromUtf8(values[0]));
                return 0;
            },
            &problems, nullptr);
    if (rc != SQLITE_OK)
        return failed(QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_extended_errcode(db));
    // Any other answer, including no rows at all, counts as damage, with the reported problems
    // joined into the detail.
    if (problems != QStringList { u"ok"_s }) {
        if (detail)
            *detail = problems.join(u"; "_s);
        return FileState::NotADatabase;
    }
    QSqlQuery q(conn.db());
    for (const QString &table : { u"liste"_s, u"einstellungen"_s, u"merkzettel"_s }) {
        // For a missing table, table_info returns no rows rather than an error, so the missing
        // table shows up as its first field being absent, for example "merkzettel.titel".
        if (!q.exec(u"PRAGMA table_info("_s + table + u')'))
            return failed(q.lastError().text(), q.lastError().nativeErrorCode().toInt());
        QStringList present;
        while (q.next())
            present << q.value(1).toString().toLower();
        for (const QString &field : requiredFields(table)) {
            if (!present.contains(field)) {
                if (detail)
                    *detail = table + u'.' + field;
                return FileState::WrongSchema;
            }
        }
    }
    // A failing query, no result row, or a count of 0 all give WrongSchema with the same detail.
    if (!q.exec(u"SELECT count(*) FROM einstellungen"_s) || !q.next() || q.value(0).toInt() < 1) {
        if (detail)
            *detail = u"einstellungen: no row"_s;
        return FileState::WrongSchema;
    }
    return FileState::Ok;
}

} // namespace DatabaseSchema
