// One write of the program to its files, in a process of its own that dies by SIGKILL at
// a chosen moment: the test that runs it then starts the program's way and checks what a
// crash or a power cut left.
//
//   list_crash_child KIND FILE KILL_AT
//
// KIND: hotjournal (a big write cut off before its commit, at once), notepad (all notes deleted and
// two added, as closing the notepad after "Alle löschen" and two new titles), update (a catalogue
// update of every station), own (an own station saved), favourite, settings (the settings file
// written over and over). For the database kinds the process counts SQLite's file operations that
// change something on disk (write, sync, truncate, delete) and kills itself right after the
// KILL_AT-th; 0 never kills, and the count is printed at the end. For "settings" KILL_AT
// is unused: the parent kills the process at a moment of its choosing.
#include "StationDatabase.h"
#include "UserSettings.h"

#include <QCoreApplication>
#include <QSettings>
#include <csignal>
#include <cstdio>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

long g_count = 0;
long g_killAt = 0;
sqlite3_vfs *g_real = nullptr;
sqlite3_vfs g_vfs;
sqlite3_io_methods g_methods;

// Counts one operation that changed the disk; the process dies once it is done.
int changedOnDisk(int rc)
{
    if (++g_count == g_killAt)
        raise(SIGKILL);
    return rc;
}

// Our file in front of the real one, which lives right behind it in the same allocation.
struct File {
    sqlite3_file base;
};
sqlite3_file *real(sqlite3_file *f)
{
    return reinterpret_cast<sqlite3_file *>(reinterpret_cast<File *>(f) + 1);
}

int xClose(sqlite3_file *f)
{
    return real(f)->pMethods->xClose(real(f));
}
int xRead(sqlite3_file *f, void *b, int n, sqlite3_int64 o)
{
    return real(f)->pMethods->xRead(real(f), b, n, o);
}
int xWrite(sqlite3_file *f, const void *b, int n, sqlite3_int64 o)
{
    return changedOnDisk(real(f)->pMethods->xWrite(real(f), b, n, o));
}
int xTruncate(sqlite3_file *f, sqlite3_int64 size)
{
    return changedOnDisk(real(f)->pMethods->xTruncate(real(f), size));
}
int xSync(sqlite3_file *f, int flags)
{
    return changedOnDisk(real(f)->pMethods->xSync(real(f), flags));
}
int xFileSize(sqlite3_file *f, sqlite3_int64 *size)
{
    return real(f)->pMethods->xFileSize(real(f), size);
}
int xLock(sqlite3_file *f, int l)
{
    return real(f)->pMethods->xLock(real(f), l);
}
int xUnlock(sqlite3_file *f, int l)
{
    return real(f)->pMethods->xUnlock(real(f), l);
}
int xCheckReservedLock(sqlite3_file *f, int *out)
{
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int xFileControl(sqlite3_file *f, int op, void *arg)
{
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int xSectorSize(sqlite3_file *f)
{
    return real(f)->pMethods->xSectorSize(real(f));
}
int xDeviceCharacteristics(sqlite3_file *f)
{
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}

int xOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *f, int flags, int *outFlags)
{
    f->pMethods = nullptr;
    const int rc = g_real->xOpen(g_real, name, real(f), flags, outFlags);
    if (real(f)->pMethods)
        f->pMethods = &g_methods;
    return rc;
}
// Deleting the journal is the commit itself in the list's journal mode.
int xDelete(sqlite3_vfs *, const char *name, int syncDir)
{
    return changedOnDisk(g_real->xDelete(g_real, name, syncDir));
}

void installCountingVfs()
{
    sqlite3_initialize();
    g_real = sqlite3_vfs_find(nullptr);
    g_vfs = *g_real;
    g_vfs.zName = "crashcount";
    g_vfs.szOsFile = int(sizeof(File)) + g_real->szOsFile;
    g_vfs.xOpen = xOpen;
    g_vfs.xDelete = xDelete;
    // Version 1 only: no shared memory (no WAL) and no memory mapping, so every change
    // goes through xWrite.
    g_methods = {};
    g_methods.iVersion = 1;
    g_methods.xClose = xClose;
    g_methods.xRead = xRead;
    g_methods.xWrite = xWrite;
    g_methods.xTruncate = xTruncate;
    g_methods.xSync = xSync;
    g_methods.xFileSize = xFileSize;
    g_methods.xLock = xLock;
    g_methods.xUnlock = xUnlock;
    g_methods.xCheckReservedLock = xCheckReservedLock;
    g_methods.xFileControl = xFileControl;
    g_methods.xSectorSize = xSectorSize;
    g_methods.xDeviceCharacteristics = xDeviceCharacteristics;
    sqlite3_vfs_register(&g_vfs, 1);
}

bool writeNotepad(StationDatabase &db)
{
    const auto rows = db.readNotepadRows();
    if (!rows)
        return false;
    QList<qint64> all;
    for (const StationDatabase::NotepadRow &row : *rows)
        all << row.rowid;
    return db
            .changeNotepad(all,
                    { u"14.12.2026 18:00:00 # Neu - Eins"_s,
                            u"14.12.2026 18:03:00 # Neu - Zwei"_s })
            .has_value();
}

bool writeUpdate(StationDatabase &db)
{
    // Every catalogue station renamed and moved: the whole file changes.
    QStringList texts;
    QList<StationDatabase::CatalogueRow> rows;
    for (int nr = 1; nr <= 8000; ++nr)
        texts << u"Neuer Sender %1"_s.arg(nr) << u"http://neu.example/%1"_s.arg(nr);
    for (int nr = 1; nr <= 8000; ++nr) {
        StationDatabase::CatalogueRow row;
        row.nr = qint16(nr);
        row.SenderName = texts.at(2 * (nr - 1));
        row.SenderUrl = texts.at(2 * (nr - 1) + 1);
        row.Genre = u"Pop";
        row.Land = u"GER";
        row.Ort = u"Berlin";
        row.Sprache = u"ger";
        row.Bitrate = u"128";
        rows << row;
    }
    return db.applyCatalogueUpdate(rows, u"999"_s, u"14.12.2026"_s).ok;
}

bool writeOwnStation(StationDatabase &db)
{
    using F = StationDatabase::Field;
    return db.updateStation(8001,
            { { F::SenderName, u"Mein Sender"_s }, { F::SenderUrl, u"http://mein.example/"_s },
                    { F::Genre, u"Jazz"_s }, { F::Bitrate, u"192"_s }, { F::Land, u"GER"_s },
                    { F::Ort, u"Köln"_s }, { F::Sprache, u"ger"_s },
                    { F::beschreibung, u"Selbst eingetragen"_s }, { F::bewertung, 4 },
                    { F::Favorit, true }, { F::SenderLink, u"http://mein.example/web"_s },
                    { F::SenderBild, QString() } });
}

// Writes the settings again and again, each time with one value in every key, until the
// parent kills the process.
[[noreturn]] void writeSettingsForever(const QString &path)
{
    QSettings store(path, QSettings::IniFormat);
    UserSettings settings(store);
    for (int round = 1;; ++round) {
        settings.writeAktNr(qint16(round % 30000));
        settings.writeVolume(round % 101);
        for (int key = 0; key < 200; ++key)
            store.setValue(u"Runde/Schluessel%1"_s.arg(key), round);
        settings.sync();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const QString kind = QString::fromLocal8Bit(argv[1]);
    const QString file = QString::fromLocal8Bit(argv[2]);
    if (kind == u"settings")
        writeSettingsForever(file);
    if (kind == u"hotjournal") {
        // A write whose changes outgrow a tiny cache reaches the file before its commit;
        // dying then leaves a hot journal, as a crash in the middle of a big write does.
        sqlite3 *raw = nullptr;
        if (sqlite3_open_v2(argv[2], &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return 1;
        sqlite3_exec(raw,
                "PRAGMA cache_size = 10; BEGIN;"
                " UPDATE merkzettel SET titel = hex(randomblob(200));"
                " UPDATE liste SET beschreibung = hex(randomblob(200));",
                nullptr, nullptr, nullptr);
        raise(SIGKILL);
    }
    g_killAt = std::atol(argv[3]);
    installCountingVfs();
    StationDatabase db(file);
    bool ok = false;
    if (kind == u"notepad")
        ok = writeNotepad(db);
    else if (kind == u"update")
        ok = writeUpdate(db);
    else if (kind == u"own")
        ok = writeOwnStation(db);
    else if (kind == u"favourite")
        ok = db.updateStation(12, { { StationDatabase::Field::Favorit, true } });
    std::printf("%ld\n", g_count);
    return ok ? 0 : 1;
}
