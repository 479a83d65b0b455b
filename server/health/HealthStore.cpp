/*
 * Keeps the check's state in SQLite, using a small RAII wrapper for prepared statements. open()
 * must succeed before any other call: it creates the file, switches to WAL, applies the schema and
 * adds a column missing from older files. record() and addChanges() each write all their rows in
 * one BEGIN IMMEDIATE transaction and roll back at the first failed statement. A run's row is
 * inserted by beginRun() and completed by finishRun() through the returned id. Readers turn NULL
 * columns into empty optionals, 0 or empty strings.
 */
#include "HealthStore.h"

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// A prepared statement with bound values; finalised when it goes.
class Statement {
public:
    // A failed prepare leaves m_stmt null. step() and run() then return false, and finalising null
    // does nothing.
    Statement(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            m_stmt = nullptr;
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool ok() const { return m_stmt != nullptr; }
    Statement &bind(int i, qint64 v)
    {
        sqlite3_bind_int64(m_stmt, i, v);
        return *this;
    }
    Statement &bind(int i, const std::optional<qint64> &v)
    {
        if (v)
            sqlite3_bind_int64(m_stmt, i, *v);
        else
            sqlite3_bind_null(m_stmt, i);
        return *this;
    }
    Statement &bind(int i, const QString &v)
    {
        const QByteArray utf8 = v.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is destroyed
        // when bind returns.
        sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // Used by SELECT loops: it returns true while a row is available and never resets, so one
    // object serves one pass.
    bool step() { return m_stmt && sqlite3_step(m_stmt) == SQLITE_ROW; }
    // Used by writes reused in a loop: after the reset and cleared bindings, any value not bound
    // again for the next row is NULL, not the previous row's value.
    bool run()
    {
        if (!m_stmt)
            return false;
        const int rc = sqlite3_step(m_stmt);
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    // A NULL column reads as 0, for example a run's counts before finishRun().
    qint64 integer(int col) const { return sqlite3_column_int64(m_stmt, col); }
    std::optional<qint64> maybe(int col) const
    {
        if (sqlite3_column_type(m_stmt, col) == SQLITE_NULL)
            return std::nullopt;
        return sqlite3_column_int64(m_stmt, col);
    }
    QString text(int col) const
    {
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, col));
        // A NULL column gives a null QString. The byte count keeps text containing zero bytes
        // whole.
        return t ? QString::fromUtf8(t, sqlite3_column_bytes(m_stmt, col)) : QString();
    }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

// Every statement uses IF NOT EXISTS, so open() applies the whole script to new and existing files
// alike.
const char *const kSchema = R"(
CREATE TABLE IF NOT EXISTS sender (
  nr INTEGER PRIMARY KEY, url TEXT NOT NULL, fehler_seit INTEGER,
  fehlversuche INTEGER NOT NULL DEFAULT 0, zuletzt_gut INTEGER, zuletzt_geprueft INTEGER,
  fehler TEXT, icy_name TEXT, codec TEXT, bitrate INTEGER NOT NULL DEFAULT 0,
  gestrichen INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS pruefungen (
  lauf INTEGER NOT NULL, nr INTEGER NOT NULL, zeit INTEGER NOT NULL, erreichbar INTEGER NOT NULL,
  fehler TEXT, status INTEGER, ziel TEXT, dauerhaft INTEGER, inhalt TEXT, codec TEXT,
  icy_name TEXT, icy_genre TEXT, icy_bitrate INTEGER, bitrate INTEGER, hls INTEGER,
  liste INTEGER, erstes_audio_ms INTEGER, dauer_ms INTEGER);
CREATE INDEX IF NOT EXISTS pruefungen_zeit ON pruefungen (zeit);
CREATE TABLE IF NOT EXISTS laeufe (
  id INTEGER PRIMARY KEY, beginn INTEGER NOT NULL, dauer_ms INTEGER, geprueft INTEGER,
  erreichbar INTEGER, fehlerhaft INTEGER, gestrichen INTEGER, umgezogen INTEGER,
  korrigiert INTEGER, revision TEXT, fertig INTEGER NOT NULL DEFAULT 0,
  zurueckgehalten TEXT);
CREATE TABLE IF NOT EXISTS aenderungen (
  id INTEGER PRIMARY KEY, lauf INTEGER, zeit INTEGER NOT NULL, nr INTEGER NOT NULL,
  art TEXT NOT NULL, name TEXT, alt TEXT, neu TEXT);
)";

ListChange::Kind kindOf(const QString &name)
{
    // Any name other than these two gives Dropped, so an unknown stored kind reads back as a drop.
    return name == u"umgezogen"  ? ListChange::Kind::Moved
            : name == u"bitrate" ? ListChange::Kind::Bitrate
                                 : ListChange::Kind::Dropped;
}

} // namespace

// This is the inverse of kindOf; the names are what addChanges() writes to the art column.
QString changeKindName(ListChange::Kind kind)
{
    switch (kind) {
    case ListChange::Kind::Dropped: return u"gestrichen"_s;
    case ListChange::Kind::Moved: return u"umgezogen"_s;
    case ListChange::Kind::Bitrate: return u"bitrate"_s;
    }
    // Reached only for a value outside the enum, which gets an empty name.
    return {};
}

HealthStore::HealthStore(QString path)
    : m_path(std::move(path))
{
}

HealthStore::~HealthStore()
{
    sqlite3_close(m_db);
}

bool HealthStore::exec(const char *sql)
{
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool HealthStore::open(QString *error)
{
    const QByteArray path = m_path.toUtf8();
    // NOMUTEX drops SQLite's locking on the connection, which is sound only while one thread at a
    // time uses this object.
    if (sqlite3_open_v2(path.constData(), &m_db,
                SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr)
            != SQLITE_OK) {
        *error = u"health.sqlite nicht zu öffnen: "_s + QString::fromUtf8(sqlite3_errmsg(m_db));
        // Any handle the failed open left in m_db is closed by the destructor.
        return false;
    }
    // A run writes while the report or the service reads: each waits a little for the
    // other rather than failing.
    sqlite3_busy_timeout(m_db, 5000);
    // If any of the three fails, open() returns false and the store must not be used.
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL") || !exec(kSchema)) {
        *error = u"health.sqlite: "_s + QString::fromUtf8(sqlite3_errmsg(m_db));
        return false;
    }
    // A history from before runs could be held back gets the column.
    bool hasHeld = false;
    {
        Statement columns(m_db, "PRAGMA table_info(laeufe)");
        // Column 1 of each table_info row is the column name.
        while (columns.step())
            hasHeld = hasHeld || columns.text(1) == u"zurueckgehalten";
    }
    // Files made from the current kSchema already have the column, so the ALTER runs at most once
    // per file.
    if (!hasHeld && !exec("ALTER TABLE laeufe ADD COLUMN zurueckgehalten TEXT")) {
        *error = u"health.sqlite: "_s + QString::fromUtf8(sqlite3_errmsg(m_db));
        return false;
    }
    return true;
}

QMap<int, StationHealth> HealthStore::stations()
{
    QMap<int, StationHealth> out;
    Statement q(m_db,
            "SELECT nr, url, fehler_seit, fehlversuche, zuletzt_gut, zuletzt_geprueft, fehler,"
            " icy_name, codec, bitrate, gestrichen FROM sender");
    // The map is keyed by nr, the primary key, so each station appears once, in number order.
    while (q.step()) {
        StationHealth h;
        h.url = q.text(1);
        h.failingSince = q.maybe(2);
        h.failedChecks = int(q.integer(3));
        h.lastGood = q.maybe(4);
        h.lastChecked = q.maybe(5);
        h.lastFailure = q.text(6);
        h.icyName = q.text(7);
        h.codec = q.text(8);
        h.bitrate = int(q.integer(9));
        h.dropped = q.integer(10) != 0;
        out.insert(int(q.integer(0)), h);
    }
    return out;
}

bool HealthStore::record(qint64 runId, qint64 at, const QList<Outcome> &outcomes)
{
    // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here
    // rather than in the middle of the inserts.
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    Statement probe(m_db,
            "INSERT INTO pruefungen (lauf, nr, zeit, erreichbar, fehler, status, ziel, dauerhaft,"
            " inhalt, codec, icy_name, icy_genre, icy_bitrate, bitrate, hls, liste,"
            " erstes_audio_ms, dauer_ms) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    // The station's row is replaced by nr, while pruefungen gains a row per probe and keeps it
    // until purge().
    Statement station(m_db,
            "INSERT OR REPLACE INTO sender (nr, url, fehler_seit, fehlversuche, zuletzt_gut,"
            " zuletzt_geprueft, fehler, icy_name, codec, bitrate, gestrichen)"
            " VALUES (?,?,?,?,?,?,?,?,?,?,?)");
    bool ok = probe.ok() && station.ok();
    for (const Outcome &o : outcomes) {
        // The first failed statement ends the loop, and everything written so far is rolled back
        // below.
        if (!ok)
            break;
        const ProbeResult &p = o.probe;
        ok = probe.bind(1, runId)
                     .bind(2, o.nr)
                     .bind(3, at)
                     .bind(4, p.ok ? 1 : 0)
                     .bind(5, p.failure)
                     .bind(6, p.httpStatus)
                     .bind(7, p.redirected ? p.finalUrl : QString())
                     .bind(8, p.permanent ? 1 : 0)
                     .bind(9, p.contentType)
                     .bind(10, p.codec)
                     .bind(11, p.icyName)
                     .bind(12, p.icyGenre)
                     .bind(13, p.icyBitrate)
                     .bind(14, p.streamBitrate)
                     .bind(15, p.hls ? 1 : 0)
                     .bind(16, p.playlist ? 1 : 0)
                     .bind(17, p.firstAudioMs)
                     .bind(18, p.elapsedMs)
                     .run();
        const StationHealth &h = o.health;
        // The station row is written only when its probe row succeeded.
        ok = ok
                && station.bind(1, o.nr)
                           .bind(2, h.url)
                           .bind(3, h.failingSince)
                           .bind(4, h.failedChecks)
                           .bind(5, h.lastGood)
                           .bind(6, h.lastChecked)
                           .bind(7, h.lastFailure)
                           .bind(8, h.icyName)
                           .bind(9, h.codec)
                           .bind(10, h.bitrate)
                           .bind(11, h.dropped ? 1 : 0)
                           .run();
    }
    if (!ok) {
        exec("ROLLBACK");
        return false;
    }
    // An empty outcomes list commits an empty transaction and returns true.
    return exec("COMMIT");
}

qint64 HealthStore::beginRun(qint64 started)
{
    // Only the start is stored; the other columns stay NULL and fertig stays 0 until finishRun(),
    // so an unfinished run reads as incomplete.
    Statement q(m_db, "INSERT INTO laeufe (beginn) VALUES (?)");
    // A failed insert returns 0.
    if (!q.bind(1, started).run())
        return 0;
    return sqlite3_last_insert_rowid(m_db);
}

bool HealthStore::finishRun(const CheckRun &run)
{
    Statement q(m_db,
            "UPDATE laeufe SET dauer_ms = ?, geprueft = ?, erreichbar = ?, fehlerhaft = ?,"
            " gestrichen = ?, umgezogen = ?, korrigiert = ?, revision = ?, fertig = ?,"
            " zurueckgehalten = ? WHERE id = ?");
    // The row is matched by run.id, which must be the id beginRun() returned; an unknown id
    // updates nothing yet still returns true.
    return q.bind(1, run.durationMs)
            .bind(2, run.checked)
            .bind(3, run.reachable)
            .bind(4, run.failing)
            .bind(5, run.dropped)
            .bind(6, run.moved)
            .bind(7, run.corrected)
            .bind(8, run.revision)
            .bind(9, run.complete ? 1 : 0)
            .bind(10, run.held)
            .bind(11, run.id)
            .run();
}

std::optional<CheckRun> HealthStore::lastRun(bool completeOnly)
{
    // The newest run is chosen by id, not by beginn. With completeOnly, runs that are still under
    // way or were cut short are passed over.
    Statement q(m_db,
            completeOnly
                    ? "SELECT id, beginn, dauer_ms, geprueft, erreichbar, fehlerhaft, gestrichen,"
                      " umgezogen, korrigiert, revision, fertig, zurueckgehalten FROM laeufe"
                      " WHERE fertig = 1"
                      " ORDER BY id DESC LIMIT 1"
                    : "SELECT id, beginn, dauer_ms, geprueft, erreichbar, fehlerhaft, gestrichen,"
                      " umgezogen, korrigiert, revision, fertig, zurueckgehalten FROM laeufe"
                      " ORDER BY id DESC LIMIT 1");
    if (!q.step())
        return std::nullopt;
    CheckRun r;
    r.id = q.integer(0);
    r.started = q.integer(1);
    // Columns of an unfinished run are still NULL and read as 0 or empty.
    r.durationMs = q.integer(2);
    r.checked = int(q.integer(3));
    r.reachable = int(q.integer(4));
    r.failing = int(q.integer(5));
    r.dropped = int(q.integer(6));
    r.moved = int(q.integer(7));
    r.corrected = int(q.integer(8));
    r.revision = q.text(9);
    r.complete = q.integer(10) != 0;
    r.held = q.text(11);
    return r;
}

bool HealthStore::addChanges(qint64 runId, const QList<ListChange> &changes)
{
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    Statement q(m_db,
            "INSERT INTO aenderungen (lauf, zeit, nr, art, name, alt, neu) VALUES (?,?,?,?,?,?,?)");
    bool ok = q.ok();
    for (const ListChange &c : changes) {
        ok = ok
                && q.bind(1, runId)
                           .bind(2, c.at)
                           .bind(3, c.nr)
                           .bind(4, changeKindName(c.kind))
                           .bind(5, c.name)
                           .bind(6, c.before)
                           .bind(7, c.after)
                           .run();
    }
    if (!ok) {
        exec("ROLLBACK");
        return false;
    }
    return exec("COMMIT");
}

QList<ListChange> HealthStore::changes(qint64 sinceUtc)
{
    QList<ListChange> out;
    // Rows with zeit at or after sinceUtc are returned in insertion order; the default of 0 covers
    // every non-negative time.
    Statement q(m_db,
            "SELECT zeit, nr, art, name, alt, neu FROM aenderungen WHERE zeit >= ? ORDER BY id");
    q.bind(1, sinceUtc);
    while (q.step()) {
        ListChange c;
        c.at = q.integer(0);
        c.nr = int(q.integer(1));
        c.kind = kindOf(q.text(2));
        c.name = q.text(3);
        c.before = q.text(4);
        c.after = q.text(5);
        out << c;
    }
    return out;
}

QList<FailingStation> HealthStore::failingLongest(int limit)
{
    QList<FailingStation> out;
    Statement q(m_db,
            "SELECT nr, url, fehler_seit, fehlversuche, fehler FROM sender"
            " WHERE fehler_seit IS NOT NULL AND gestrichen = 0 ORDER BY fehler_seit, nr LIMIT ?");
    q.bind(1, limit);
    while (q.step())
        out << FailingStation { int(q.integer(0)), q.text(1), q.integer(2), int(q.integer(3)),
            q.text(4) };
    return out;
}

int HealthStore::purge(qint64 now, int keepDays)
{
    Statement q(m_db, "DELETE FROM pruefungen WHERE zeit < ?");
    // Example: now 10,000,000 with keepDays 30 removes rows older than 10,000,000 − 2,592,000 =
    // 7,408,000. The count of deleted rows is returned; 0 also means failure.
    if (!q.bind(1, now - qint64(keepDays) * 86400).run())
        return 0;
    return sqlite3_changes(m_db);
}
