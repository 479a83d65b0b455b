// A crash or a power cut in the middle of any write never costs the list: a child process
// makes each kind of write the program makes and dies by SIGKILL at many moments inside
// it; the program's start must then load the list, whole, with either the old or the new
// state, and never call it damaged.
#include "MessageBox.h"
#include "StartupFiles.h"
#include "StationDatabase.h"
#include "UserSettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

const QString kChild = QStringLiteral(KESTRUNE_CRASH_CHILD);

// Every table's rows in a fixed order, as one digest.
QByteArray contentDigest(const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr)
            != SQLITE_OK) {
        sqlite3_close(db);
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    bool ok = true;
    for (const char *sql : { "SELECT * FROM liste ORDER BY Nr", "SELECT * FROM einstellungen",
                 "SELECT rowid, * FROM merkzettel ORDER BY rowid" }) {
        sqlite3_stmt *stmt = nullptr;
        ok = ok && sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK;
        int rc = SQLITE_DONE;
        while (ok && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const auto *text = sqlite3_column_text(stmt, c);
                hash.addData(text ? QByteArrayView(reinterpret_cast<const char *>(text),
                                     sqlite3_column_bytes(stmt, c))
                                  : QByteArrayView("\x01NULL"));
                hash.addData(QByteArrayView("\x1f"));
            }
        }
        ok = ok && rc == SQLITE_DONE;
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return ok ? hash.result() : QByteArray();
}

struct ChildResult {
    bool killed = false;
    int exitCode = -1;
    long fileOperations = 0;
};

ChildResult runChild(const QStringList &args)
{
    QProcess child;
    child.start(kChild, args);
    ChildResult result;
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        return result;
    }
    result.killed = child.exitStatus() == QProcess::CrashExit;
    result.exitCode = child.exitCode();
    result.fileOperations = child.readAllStandardOutput().trimmed().toLong();
    return result;
}

// The moments to die at, each right after an operation: the first ones one by one (the
// journal being written), the last ones one by one (the commit: the file's pages, its
// sync, the journal's deletion), and an even spread between.
QList<long> killPoints(long total, int spread)
{
    QList<long> points;
    auto add = [&](long p) {
        if (p >= 1 && p <= total && !points.contains(p))
            points << p;
    };
    for (long p = 1; p <= 8; ++p)
        add(p);
    for (int i = 1; i <= spread; ++i)
        add(total * i / (spread + 1));
    for (long p = total - 8; p <= total; ++p)
        add(p);
    std::sort(points.begin(), points.end());
    return points;
}

class ListCrashTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        s_base = s_dir->filePath(u"base.ksl"_s);
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRUNE_DEFAULT_DB), s_base));
        QFile::setPermissions(s_base, QFile::permissions(s_base) | QFileDevice::WriteOwner);
        // The real catalogue with a user's life in it: 20 000 notes, a favourite.
        StationDatabase db(s_base);
        QStringList notes;
        for (int i = 0; i < 20000; ++i)
            notes << u"01.12.2026 10:%1:%2 # Künstler %3 - Titel %3"_s
                             .arg(i / 60 % 60, 2, 10, QChar(u'0'))
                             .arg(i % 60, 2, 10, QChar(u'0'))
                             .arg(i);
        ASSERT_TRUE(db.replaceNotepad(notes));
        ASSERT_TRUE(db.updateStation(7, { { StationDatabase::Field::Favorit, true } }));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        paths.programFolder = root.path();
        paths.DataFolder = root.filePath(u"Kestrune/"_s);
        paths.RecordFolder = paths.DataFolder + u"Aufnahmen/"_s;
        paths.DbPath = paths.DataFolder + u"list.ksl"_s;
        paths.DefaultDbPath = QStringLiteral(KESTRUNE_DEFAULT_DB);
        QDir().mkpath(paths.DataFolder);
        MessageBox::setHandler([this](const MessageBox::Request &r) {
            messages << r;
            return MessageBox::kOk;
        });
    }
    void TearDown() override { MessageBox::setHandler({}); }

    // The user's list as it stood before the write, and nothing beside it.
    void freshList()
    {
        QDir data(paths.DataFolder);
        for (const QString &name : data.entryList(QDir::Files | QDir::Hidden))
            data.remove(name);
        ASSERT_TRUE(QFile::copy(s_base, paths.DbPath));
        QFile::setPermissions(
                paths.DbPath, QFile::permissions(paths.DbPath) | QFileDevice::WriteOwner);
    }

    static QTemporaryDir *s_dir;
    static QString s_base;
    QTemporaryDir root;
    AppPaths paths;
    QList<MessageBox::Request> messages;
};

QTemporaryDir *ListCrashTest::s_dir = nullptr;
QString ListCrashTest::s_base;

TEST_F(ListCrashTest, AKillAnywhereInAWriteLeavesTheWholeOldOrTheWholeNewList)
{
    const QByteArray before = contentDigest(s_base);
    ASSERT_FALSE(before.isEmpty());
    struct Kind {
        const char *name;
        int spread;
    };
    const Kind kinds[] = { { "notepad", 70 }, { "update", 70 }, { "own", 30 },
        { "favourite", 20 } };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        // The write done whole: what "new" looks like, and how many operations it takes.
        freshList();
        const ChildResult whole =
                runChild({ QString::fromLatin1(kind.name), paths.DbPath, u"0"_s });
        ASSERT_EQ(whole.exitCode, 0) << "the write itself works";
        ASSERT_FALSE(whole.killed);
        const QByteArray after = contentDigest(paths.DbPath);
        ASSERT_NE(after, before);
        ASSERT_GT(whole.fileOperations, 3);

        int oldState = 0, newState = 0;
        const QList<long> points = killPoints(whole.fileOperations, kind.spread);
        for (const long at : points) {
            freshList();
            const ChildResult cut =
                    runChild({ QString::fromLatin1(kind.name), paths.DbPath, QString::number(at) });
            ASSERT_TRUE(cut.killed) << "killed at operation " << at;
            messages.clear();
            // The program's start, as after a crash or a power cut.
            ASSERT_EQ(prepareStartupFiles(paths), StartupFilesResult::Ready) << "operation " << at;
            EXPECT_TRUE(messages.isEmpty())
                    << "operation " << at << ": " << messages.value(0).text.toStdString();
            EXPECT_TRUE(QDir(paths.DataFolder).entryList({ u"list-*"_s }, QDir::Files).isEmpty())
                    << "operation " << at << ": nothing put aside";
            StationDatabase db(paths.DbPath);
            EXPECT_TRUE(db.fullList().ok) << "operation " << at;
            const QByteArray found = contentDigest(paths.DbPath);
            if (found == before)
                ++oldState;
            else if (found == after)
                ++newState;
            else
                ADD_FAILURE() << "operation " << at << " of " << whole.fileOperations
                              << ": neither the old nor the new list";
        }
        EXPECT_GT(oldState, 0);
        EXPECT_GT(newState, 0) << "the last operation is the commit";
        std::printf("%s: %lld kills of %ld file operations: %d old, %d new\n", kind.name,
                qlonglong(points.size()), whole.fileOperations, oldState, newState);
    }
}

TEST_F(ListCrashTest, AKillWhileTheSettingsAreWrittenLeavesAWholeSettingsFile)
{
    const QString file = root.filePath(u"Kestrune.conf"_s);
    int whole = 0, none = 0;
    for (int kill = 0; kill < 60; ++kill) {
        QProcess child;
        child.start(kChild, { u"settings"_s, file, u"0"_s });
        ASSERT_TRUE(child.waitForStarted());
        QThread::usleep(QRandomGenerator::global()->bounded(20000, 250000));
        child.kill(); // SIGKILL
        child.waitForFinished();
        if (!QFile::exists(file)) {
            ++none; // killed before its first write
            continue;
        }
        QSettings store(file, QSettings::IniFormat);
        ASSERT_EQ(store.status(), QSettings::NoError) << "kill " << kill;
        const QString round = store.value(u"Runde/Schluessel0"_s).toString();
        ASSERT_FALSE(round.isEmpty()) << "kill " << kill;
        for (int key = 1; key < 200; ++key)
            ASSERT_EQ(store.value(u"Runde/Schluessel%1"_s.arg(key)).toString(), round)
                    << "kill " << kill << ": keys of two writes mixed, or a key lost";
        EXPECT_EQ(store.value(u"Allgemein/AktNr"_s).toInt(), round.toInt() % 30000);
        ++whole;
    }
    EXPECT_GT(whole, 40) << none << " kills came before the first write";
    // What a kill leaves behind (a lock, a temporary file) never keeps the next run from
    // writing.
    {
        QSettings store(file, QSettings::IniFormat);
        UserSettings settings(store);
        settings.writeAktNr(4711);
        settings.sync();
        EXPECT_EQ(store.status(), QSettings::NoError);
    }
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value(u"Allgemein/AktNr"_s).toString(),
            u"4711"_s);
    std::printf("settings: %d kills, %d whole files, %d before the first write\n", whole + none,
            whole, none);
}

} // namespace
