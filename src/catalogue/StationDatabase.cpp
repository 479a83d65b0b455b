/*
 * Reads and changes one station database file, opening a short-lived DbConnection for each
 * operation. Ordinary reads and writes go through read() and write() with QSqlQuery and positional
 * bindings. The list queries and the catalogue update drive the SQLite handle directly. Every
 * failure passes through fail(), which keeps the text and sorts the SQLite code into Busy,
 * ReadOnly or Other for failureText(). The list queries name the GERMAN collation and kfold, so
 * they depend on both being registered on the connection.
 */
#include "StationDatabase.h"

#include "DbConnection.h"
#include "GermanText.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <memory>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcDatabase, "kestrune.database")

namespace {

// Only the columns the list shows; the order of the rows is the statement's.
const QString kListColumns =
        u"SELECT senderurl, sendername, nr, bitrate, land, genre, favorit, beschreibung, bewertung "
        "FROM liste "_s;
// Names in dictionary order; equal names by number, so the order is stable.
const QString kByName = u" ORDER BY sendername COLLATE GERMAN, nr"_s;

// Maps each Field to its column name for UPDATE. A value outside the enum gives an empty name, and
// the statement then fails to prepare.
QString fieldName(StationDatabase::Field f)
{
    using F = StationDatabase::Field;
    switch (f) {
    case F::SenderName: return u"SenderName"_s;
    case F::SenderUrl: return u"SenderUrl"_s;
    case F::Genre: return u"Genre"_s;
    case F::Bitrate: return u"Bitrate"_s;
    case F::Land: return u"Land"_s;
    case F::Ort: return u"Ort"_s;
    case F::Sprache: return u"Sprache"_s;
    case F::beschreibung: return u"beschreibung"_s;
    case F::standard: return u"standard"_s;
    case F::Counter: return u"Counter"_s;
    case F::bewertung: return u"bewertung"_s;
    case F::zuletzt: return u"zuletzt"_s;
    case F::Favorit: return u"Favorit"_s;
    case F::Absenkung: return u"Absenkung"_s;
    case F::SenderLink: return u"SenderLink"_s;
    case F::SenderBild: return u"SenderBild"_s;
    }
    return {};
}

// Yes/no values go in as 0 or 1 whatever form the caller used (true, 1, -1).
QVariant storedValue(StationDatabase::Field f, const QVariant &v)
{
    using F = StationDatabase::Field;
    // A Null value binds as SQL NULL for every field, the yes/no fields included.
    if (v.isNull())
        return QVariant();
    if (f == F::standard || f == F::Favorit)
        return v.toBool() ? 1 : 0;
    return v;
}

} // namespace

QString bitrateForDisplay(const QString &stored)
{
    if (stored.startsWith(u'0'))
        return stored.right(2);
    return stored;
}

QString genreForDisplay(const QString &stored)
{
    // Empty slots drop out and the rest are joined again: "Jazz,,Pop," gives "Jazz,Pop", and ",,,"
    // gives an empty text.
    return stored.split(u',', Qt::SkipEmptyParts).join(u',');
}

StationDatabase::StationDatabase(QString path)
    : m_path(std::move(path))
{
}

// Always returns false, so callers can return its result directly. The mask keeps the primary
// result code, so extended codes such as SQLITE_BUSY_SNAPSHOT still count as Busy.
bool StationDatabase::fail(const QString &detail, int code)
{
    m_lastError = detail;
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: m_failure = Failure::Busy; break;
    case SQLITE_READONLY:
    case SQLITE_PERM: m_failure = Failure::ReadOnly; break;
    default: m_failure = Failure::Other; break;
    }
    qCWarning(lcDatabase) << detail << code;
    return false;
}

namespace {
// The Qt driver reports SQLite's code as text. An empty or non-numeric text becomes 0, which
// fail() files under Other.
int codeOf(const QSqlError &error)
{
    return error.nativeErrorCode().toInt();
}
} // namespace

QString StationDatabase::failureText() const
{
    // None falls through to the general message as well, so the text only has meaning after a
    // failure.
    switch (m_failure) {
    case Failure::Busy:
        return u"Die Senderliste ist gerade durch ein anderes Programm gesperrt."_s;
    case Failure::ReadOnly: return u"Die Senderliste ist schreibgeschützt."_s;
    case Failure::None:
    case Failure::Other: break;
    }
    return u"Die Senderliste ist nicht beschreibbar."_s;
}

bool StationDatabase::isReadOnly()
{
    // Opens for writing and asks the connection; a file that cannot be opened at all is reported
    // as not read-only.
    DbConnection conn(m_path, DbConnection::Mode::OpenForWriting);
    return conn.isOpen() && conn.readOnly();
}

// The list reads go to SQLite directly: they run on every key typed into the search
// box, and reading UTF-8 columns straight into the rows costs a fraction of going
// through QSqlQuery's per-value variants and UTF-16 copies.
bool StationDatabase::read(const QString &sql, const QList<QVariant> &values,
        const std::function<void(QSqlQuery &)> &readRows)
{
    DbConnection conn(m_path, DbConnection::Mode::OpenForReading);
    if (!conn.isOpen())
        return fail(conn.errorText(), conn.errorCode());
    QSqlQuery q(conn.db());
    // Forward-only lets the driver step through rows without keeping earlier ones, so readRows may
    // only walk forward with next().
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return fail(q.lastError().text(), codeOf(q.lastError()));
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        return fail(q.lastError().text(), codeOf(q.lastError()));
    // readRows runs while the connection is still open. The query and the connection close when
    // read() returns, so readRows must copy whatever it keeps.
    readRows(q);
    if (q.lastError().isValid()) // a step after the first row failed
        return fail(q.lastError().text(), codeOf(q.lastError()));
    return true;
}

// oneRowOf names the table for the error text; when it is not null, exactly one row must change.
// nullptr skips that check, as an INSERT needs.
bool StationDatabase::write(const QString &sql, const QList<QVariant> &values, const char *oneRowOf)
{
    DbConnection conn(m_path, DbConnection::Mode::OpenForWriting);
    if (!conn.isOpen())
        return fail(conn.errorText(), conn.errorCode());
    QSqlQuery q(conn.db());
    if (!q.prepare(sql))
        return fail(q.lastError().text(), codeOf(q.lastError()));
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        return fail(q.lastError().text(), codeOf(q.lastError()));
    // An edit must find its row: the rows of a station database are never added or
    // deleted, so a missing one means a damaged file.
    if (oneRowOf && q.numRowsAffected() != 1)
        return fail(u"no row in "_s + QLatin1StringView(oneRowOf));
    return true;
}

// Fills the rows straight from SQLite columns, by their position in kListColumns. Every binding is
// bound as UTF-8 text, so only text parameters belong in bindings. resultRows counts every row the
// statement returned, including rows skipped for an empty URL. On any failure ok stays false, and
// result keeps the rows read up to that point.
StationDatabase::ListResult StationDatabase::runList(
        const QString &sql, const QList<QVariant> &bindings)
{
    ListResult result;
    DbConnection conn(m_path, DbConnection::Mode::OpenForReading);
    if (!conn.isOpen()) {
        fail(conn.errorText(), conn.errorCode());
        return result;
    }
    sqlite3 *db = conn.handle();
    sqlite3_stmt *raw = nullptr;
    const QByteArray sqlUtf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(db, sqlUtf8.constData(), int(sqlUtf8.size()), &raw, nullptr)
            != SQLITE_OK) {
        fail(QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_extended_errcode(db));
        return result;
    }
    // Declared after conn, so the statement is finalized before the connection closes on every
    // return below.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> stmt(raw, &sqlite3_finalize);
    for (int i = 0; i < bindings.size(); ++i) {
        const QByteArray value = bindings.at(i).toString().toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because value is destroyed
        // at the end of each pass.
        sqlite3_bind_text(raw, i + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    }
    auto text = [raw](int column) {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(raw, column));
        // A Null column gives a null pointer and so an empty text.
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(raw, column)) : QString();
    };
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        ++result.resultRows;
        if (sqlite3_column_bytes(raw, 0) == 0)
            continue; // no stream URL: an empty slot
        StationListRow row;
        row.senderurl = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(raw, 0)),
                                   sqlite3_column_bytes(raw, 0));
        row.sendername = text(1);
        row.nr = qint16(sqlite3_column_int(raw, 2));
        row.setBitrate(text(3));
        row.setLand(text(4));
        row.setGenre(text(5));
        row.favorit = sqlite3_column_int(raw, 6) != 0;
        row.beschreibung = text(7);
        row.bewertung = sqlite3_column_int(raw, 8); // empty counts as 0
        result.rows.append(std::move(row));
    }
    // Any stop other than SQLITE_DONE, such as a busy or damaged step, fails the whole list.
    if (rc != SQLITE_DONE) {
        fail(QString::fromUtf8(sqlite3_errmsg(db)), rc);
        return result;
    }
    // The list is kept while the window is open: without the room its growth left.
    result.rows.squeeze();
    result.ok = true;
    return result;
}

StationDatabase::ListResult StationDatabase::fullList()
{
    // Only the full and sorted lists leave out rows with an empty name; the filter, genre, country
    // and search lists do not.
    return runList(kListColumns + u"WHERE sendername <> ''"_s + kByName, {});
}

StationDatabase::ListResult StationDatabase::filterList(Filter filter)
{
    QString where;
    switch (filter) {
    case Filter::Favoriten: where = u"WHERE favorit <> 0"_s; break;
    // Rates are compared as text, which works because they are stored as three characters: "128" >
    // "127", while "064" < "127".
    case Filter::Bitrate127: where = u"WHERE bitrate > '127'"_s; break;
    case Filter::Bitrate159: where = u"WHERE bitrate > '159'"_s; break;
    case Filter::Bitrate191: where = u"WHERE bitrate > '191'"_s; break;
    case Filter::EigeneSender: where = u"WHERE standard = 0"_s; break;
    }
    return runList(kListColumns + where + kByName, {});
}

StationDatabase::ListResult StationDatabase::genreList(const QString &genre)
{
    // The folded term may occur anywhere in the folded genre, so "rock" finds both "Punk Rock" and
    // "Rock and Roll".
    return runList(kListColumns + u"WHERE instr(kfold(genre), ?) > 0"_s + kByName,
            { GermanText::foldCase(genre) });
}

StationDatabase::ListResult StationDatabase::countryList(const QString &code)
{
    // This is also a substring match, so a code can match inside a longer land entry.
    return runList(kListColumns + u"WHERE instr(kfold(land), ?) > 0"_s + kByName,
            { GermanText::foldCase(code) });
}

StationDatabase::ListResult StationDatabase::sortedList(SortField field)
{
    QString order;
    switch (field) {
    case SortField::Bewertung: order = u" ORDER BY bewertung DESC"_s; break;
    case SortField::Counter: order = u" ORDER BY counter DESC"_s; break;
    // An empty or missing date sorts last: it is the smallest text.
    case SortField::Zuletzt: order = u" ORDER BY zuletzt DESC"_s; break;
    case SortField::Sendername: order = u" ORDER BY sendername COLLATE GERMAN ASC"_s; break;
    }
    // Equal keys keep the name order, so the list does not shuffle between fills.
    const QString tieBreak =
            field == SortField::Sendername ? u", nr"_s : u", sendername COLLATE GERMAN, nr"_s;
    return runList(kListColumns + u"WHERE sendername <> ''"_s + order + tieBreak, {});
}

StationDatabase::ListResult StationDatabase::searchList(const QString &text)
{
    // One folded term is bound four times, once for each placeholder, because runList binds by
    // position.
    const QString folded = GermanText::foldCase(text);
    return runList(kListColumns
                    + u"WHERE instr(kfold(sendername), ?) > 0 OR instr(kfold(genre), ?) > 0"
                      " OR instr(kfold(ort), ?) > 0 OR instr(kfold(beschreibung), ?) > 0"_s
                    + kByName,
            { folded, folded, folded, folded });
}

namespace {
// The current-station record from a row of "SELECT * FROM liste".
Station stationFrom(const QSqlQuery &q)
{
    // Columns are looked up by name, so the order of SELECT * does not matter. A missing column
    // gives an invalid value, which reads as empty, as 0, or as Null for Absenkung.
    const QSqlRecord r = q.record();
    auto t = [&](const char *name) {
        return q.value(r.indexOf(QLatin1StringView(name))).toString();
    };
    auto v = [&](const char *name) { return q.value(r.indexOf(QLatin1StringView(name))); };
    Station s;
    s.Nr = qint16(v("Nr").toInt());
    s.SenderName = t("SenderName");
    s.SenderUrl = t("SenderUrl");
    s.Genre = t("Genre");
    s.Bitrate = bitrateForDisplay(t("Bitrate"));
    s.Land = t("Land");
    s.Ort = t("Ort");
    s.Sprache = t("Sprache");
    s.beschreibung = t("beschreibung");
    s.standard = v("standard").toInt() != 0;
    s.Counter = v("Counter").toInt();
    s.bewertung = v("bewertung").toInt();
    s.zuletzt = t("zuletzt");
    s.Favorit = v("Favorit").toInt() != 0;
    // A Null Absenkung keeps the record default of 50 rather than turning into 0.
    s.Absenkung = v("Absenkung").isNull() ? 50.0f : v("Absenkung").toFloat();
    s.SenderLink = t("SenderLink");
    s.SenderBild = t("SenderBild");
    s.extra1 = t("extra1");
    s.extra2 = t("extra2");
    s.Extra3 = t("Extra3");
    s.Extra4 = t("Extra4");
    s.Extra5 = t("Extra5");
    return s;
}
} // namespace

std::optional<Station> StationDatabase::loadStation(qint16 nr)
{
    std::optional<Station> station;
    // Only the first matching row is taken. Finding no row is reported through fail() even though
    // read() itself succeeded.
    const bool ok = read(u"SELECT * FROM liste WHERE nr = ?"_s, { int(nr) }, [&](QSqlQuery &q) {
        if (q.next())
            station = stationFrom(q);
    });
    if (ok && !station)
        fail(u"no station "_s + QString::number(nr));
    return station;
}

bool StationDatabase::updateStation(qint16 nr, const QList<FieldValue> &values)
{
    // An empty change list counts as success without opening the file.
    if (values.isEmpty())
        return true;
    QStringList assignments;
    QList<QVariant> bound;
    for (const FieldValue &fv : values) {
        assignments << fieldName(fv.field) + u" = ?"_s;
        bound << storedValue(fv.field, fv.value);
    }
    // The station number binds last, after one value per assignment, to match the final
    // placeholder.
    bound << int(nr);
    return write(u"UPDATE liste SET "_s + assignments.join(u", "_s) + u" WHERE nr = ?"_s, bound,
            "liste");
}

bool StationDatabase::countPlay(qint16 nr, const QDateTime &when)
{
    // The time is written as "yyyy.MM.dd hh:mm:ss", so text order equals time order, which the
    // zuletzt sort relies on.
    return write(u"UPDATE liste SET Counter = Counter + 1, zuletzt = ? WHERE nr = ?"_s,
            { when.toString(u"yyyy.MM.dd hh:mm:ss"_s), int(nr) }, "liste");
}

StationDatabase::FreeSlot StationDatabase::firstFreeOwnSlot()
{
    FreeSlot slot;
    // Own stations have numbers above 8000, and the first one in number order with an empty URL is
    // the free slot. If there is none, nr keeps its FreeSlot default while ok is still true.
    slot.ok = read(u"SELECT nr, senderurl FROM liste WHERE nr > 8000 ORDER BY nr"_s, {},
            [&](QSqlQuery &q) {
                while (q.next()) {
                    if (q.value(1).toString().isEmpty()) {
                        slot.nr = qint16(q.value(0).toInt());
                        break;
                    }
                }
            });
    return slot;
}

std::optional<SettingsRow> StationDatabase::readSettings()
{
    std::optional<SettingsRow> settings;
    const bool ok = read(
            u"SELECT M1, M2, M3, M4, M5, M6, M1name, M2name, M3name, M4name, M5name, M6name,"
            " Revision, Datum, extra2 FROM einstellungen ORDER BY rowid LIMIT 1"_s,
            {}, [&](QSqlQuery &q) {
                if (!q.next())
                    return;
                SettingsRow s;
                for (int i = 0; i < 6; ++i) {
                    // Null or an empty text: the slot is free.
                    s.assigned[i] = !q.value(i).isNull() && !q.value(i).toString().isEmpty();
                    // Null or an empty text converts to 0, so M[i] counts only where assigned[i]
                    // is set.
                    s.M[i] = qint16(q.value(i).toInt());
                    s.Mname[i] = q.value(6 + i).toString();
                }
                s.Revision = q.value(12).toString();
                s.Datum = q.value(13).toString();
                s.extra2 = q.value(14).toString();
                settings = s;
            });
    if (ok && !settings)
        fail(u"einstellungen has no row"_s);
    return settings;
}

namespace {
// Every settings write targets the lowest rowid, which is the row that readSettings reads with
// ORDER BY rowid LIMIT 1.
const QString kFirstSettingsRow = u" WHERE rowid = (SELECT min(rowid) FROM einstellungen)"_s;
}

bool StationDatabase::writePreset(int index, std::optional<qint16> nr, const QString &name)
{
    if (index < 0 || index > 5)
        return fail(u"preset index out of range"_s);
    // index counts from 0 while the columns count from 1: index 2 writes M3 and M3name.
    const QString n = QString::number(index + 1);
    // An absent nr binds Null, which marks the preset as free.
    return write(u"UPDATE einstellungen SET M"_s + n + u" = ?, M"_s + n + u"name = ?"_s
                    + kFirstSettingsRow,
            { nr ? QVariant(int(*nr)) : QVariant(), name }, "einstellungen");
}

bool StationDatabase::writeRevision(const QString &revision, const QString &datum)
{
    // Datum binds first because the placeholders come in the order Datum, Revision, the reverse of
    // the parameters.
    return write(u"UPDATE einstellungen SET Datum = ?, Revision = ?"_s + kFirstSettingsRow,
            { datum, revision }, "einstellungen");
}

// Writes all catalogue rows and the new revision in one transaction. Either everything commits, or
// a rollback leaves the file unchanged and result is reset to its defaults. Only numbers 1 to 8000
// are touched, so own stations above 8000 are never overwritten. A row whose number changes
// nothing counts as missing rather than as a failure. progress receives the index of each row
// written.
StationDatabase::CatalogueUpdate StationDatabase::applyCatalogueUpdate(
        const QList<CatalogueRow> &rows, const QString &revision, const QString &datum,
        const std::function<void(int)> &progress)
{
    CatalogueUpdate result;
    DbConnection conn(m_path, DbConnection::Mode::OpenForWriting);
    if (!conn.isOpen()) {
        fail(conn.errorText(), conn.errorCode());
        return result;
    }
    sqlite3 *db = conn.handle();
    auto exec = [&](const char *sql) {
        return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    auto prepare = [&](const char *sql) {
        sqlite3_stmt *raw = nullptr;
        // A failed prepare leaves raw null, and the check of update and settings below catches
        // that.
        sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
        return std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)>(raw, &sqlite3_finalize);
    };
    // The texts outlive each step: SQLite reads them in place, without copies. A view of
    // nothing still binds an empty text, never Null.
    auto bind = [](sqlite3_stmt *stmt, int index, QStringView text) {
        // The length is given in bytes, two per UTF-16 unit, so "Jazz" binds 8 bytes.
        static const char16_t empty = 0;
        sqlite3_bind_text16(stmt, index, text.isNull() ? &empty : text.utf16(),
                int(text.size() * 2), SQLITE_STATIC);
    };
    // Straight to SQLite, with one statement prepared once: a full catalogue is 8000 rows.
    if (!exec("BEGIN IMMEDIATE")) {
        fail(QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_extended_errcode(db));
        return result;
    }
    bool ok = true;
    {
        const auto update = prepare("UPDATE liste SET SenderName = ?, SenderUrl = ?, Genre = ?,"
                                    " Land = ?, Ort = ?, Sprache = ?, standard = 1, Bitrate = ?,"
                                    " SenderLink = ?, SenderBild = ?"
                                    " WHERE Nr = ? AND Nr BETWEEN 1 AND 8000");
        const auto settings = prepare("UPDATE einstellungen SET Datum = ?, Revision = ?"
                                      " WHERE rowid = (SELECT min(rowid) FROM einstellungen)");
        // A statement that failed to prepare leaves ok false, so no row is stepped and the
        // rollback path runs.
        ok = update && settings;
        for (int i = 0; ok && i < rows.size(); ++i) {
            const CatalogueRow &r = rows.at(i);
            sqlite3_stmt *u = update.get();
            const QStringView texts[] = { r.SenderName, r.SenderUrl, r.Genre, r.Land, r.Ort,
                r.Sprache, r.Bitrate, r.SenderLink, r.SenderBild };
            for (int t = 0; t < 9; ++t)
                bind(u, t + 1, texts[t]);
            sqlite3_bind_int(u, 10, r.nr);
            ok = sqlite3_step(u) == SQLITE_DONE;
            // sqlite3_changes reports the rows changed by this step. A result of 0 means the
            // number is absent or outside 1 to 8000.
            if (ok && sqlite3_changes(db) == 1)
                ++result.written;
            else if (ok)
                ++result.missing;
            // Reset before the next row so the statement can be stepped again; the bindings stay
            // until they are replaced.
            sqlite3_reset(u);
            if (ok && progress)
                progress(i);
        }
        if (ok) {
            bind(settings.get(), 1, datum);
            bind(settings.get(), 2, revision);
            // The settings row must exist: if no row changes, the whole update fails.
            ok = sqlite3_step(settings.get()) == SQLITE_DONE && sqlite3_changes(db) == 1;
        }
    }
    // A failed step and a failed COMMIT both lead to ROLLBACK, and the error is read before
    // ROLLBACK can replace it.
    if (!ok || !exec("COMMIT")) {
        fail(QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_extended_errcode(db));
        exec("ROLLBACK");
        result = {};
        return result;
    }
    result.ok = true;
    return result;
}

bool StationDatabase::writeEmailAddress(const QString &address)
{
    return write(u"UPDATE einstellungen SET extra2 = ?"_s + kFirstSettingsRow, { address },
            "einstellungen");
}

std::optional<QStringList> StationDatabase::readNotepad()
{
    QStringList lines;
    if (!read(u"SELECT titel FROM merkzettel ORDER BY rowid"_s, {}, [&](QSqlQuery &q) {
            while (q.next())
                lines << q.value(0).toString();
        }))
        return std::nullopt;
    return lines;
}

bool StationDatabase::addNotepadEntry(const QString &titel)
{
    // No one-row check, because the insert always adds a row. The new rowid follows the existing
    // ones, which keeps the entry last in readNotepad's order.
    return write(u"INSERT INTO merkzettel (titel) VALUES (?)"_s, { titel }, nullptr);
}

// Deletes every entry and inserts the lines in order within one transaction; any failed step rolls
// back and leaves the old notepad in place.
bool StationDatabase::replaceNotepad(const QStringList &lines)
{
    DbConnection conn(m_path, DbConnection::Mode::OpenForWriting);
    if (!conn.isOpen())
        return fail(conn.errorText(), conn.errorCode());
    QSqlDatabase &db = conn.db();
    if (!db.transaction())
        return fail(db.lastError().text(), codeOf(db.lastError()));
    {
        QSqlQuery q(db);
        bool ok = q.exec(u"DELETE FROM merkzettel"_s);
        if (ok) {
            ok = q.prepare(u"INSERT INTO merkzettel (titel) VALUES (?)"_s);
            for (int i = 0; ok && i < lines.size(); ++i) {
                q.addBindValue(lines.at(i));
                ok = q.exec();
            }
        }
        if (!ok) {
            // The error is copied before finish() and rollback() run, so they cannot replace it;
            // finish() releases the statement first.
            const QSqlError error = q.lastError();
            q.finish();
            db.rollback();
            return fail(error.text(), codeOf(error));
        }
    }
    if (!db.commit()) {
        const QSqlError error = db.lastError();
        db.rollback();
        return fail(error.text(), codeOf(error));
    }
    return true;
}

std::optional<QList<StationDatabase::NotepadRow>> StationDatabase::readNotepadRows()
{
    QList<NotepadRow> rows;
    // The rowid comes along so that changeNotepad can later name the exact entries to delete.
    if (!read(u"SELECT rowid, titel FROM merkzettel ORDER BY rowid"_s, {}, [&](QSqlQuery &q) {
            while (q.next())
                rows.append({ q.value(0).toLongLong(), q.value(1).toString() });
        }))
        return std::nullopt;
    return rows;
}

// Deletes the given rowids and appends the new lines in one transaction, then returns the new
// rowids in the order of addLines. A rowid that no longer exists deletes nothing and is not an
// error. On any failure nothing changes and nullopt is returned.
std::optional<QList<qint64>> StationDatabase::changeNotepad(
        const QList<qint64> &deleteRows, const QStringList &addLines)
{
    DbConnection conn(m_path, DbConnection::Mode::OpenForWriting);
    if (!conn.isOpen()) {
        fail(conn.errorText(), conn.errorCode());
        return std::nullopt;
    }
    QSqlDatabase &db = conn.db();
    if (!db.transaction()) {
        fail(db.lastError().text(), codeOf(db.lastError()));
        return std::nullopt;
    }
    QList<qint64> added;
    {
        QSqlQuery q(db);
        // Deletes run first, each one bound and executed in turn, and the first failure stops the
        // loop.
        bool ok = q.prepare(u"DELETE FROM merkzettel WHERE rowid = ?"_s);
        for (int i = 0; ok && i < deleteRows.size(); ++i) {
            q.addBindValue(deleteRows.at(i));
            ok = q.exec();
        }
        if (ok)
            ok = q.prepare(u"INSERT INTO merkzettel (titel) VALUES (?)"_s);
        for (int i = 0; ok && i < addLines.size(); ++i) {
            q.addBindValue(addLines.at(i));
            ok = q.exec();
            if (ok)
                added << q.lastInsertId().toLongLong();
        }
        if (!ok) {
            const QSqlError error = q.lastError();
            q.finish();
            db.rollback();
            fail(error.text(), codeOf(error));
            return std::nullopt;
        }
    }
    // A failed commit is rolled back as well, so the transaction never stays open when the
    // connection closes.
    if (!db.commit()) {
        const QSqlError error = db.lastError();
        db.rollback();
        fail(error.text(), codeOf(error));
        return std::nullopt;
    }
    return added;
}
