/*
 * Tests of the main window's start and end, run against a throwaway folder tree. The StartupTest
 * fixture lays out a program folder with a one-station shipped catalogue, an empty documents
 * folder, a private settings file and a message-box handler that records each request. Each test
 * starts frmZarAridu through startAndClose and can inspect the running window in a callback. It
 * then checks what the start and close left behind: the working list under docs/Kestrune, files
 * put aside beside it, the stored settings and the recorded boxes. The ListFiles test drives the
 * put-aside naming directly, without a window.
 */
#include "Audio.h"
#include "FixtureDb.h"
#include "Knob.h"
#include "ListFiles.h"
#include "ListLockWait.h"
#include "MessageBox.h"
#include "StationDatabase.h"
#include "StationListController.h"
#include "StationListModel.h"
#include "UserSettings.h"
#include "frmStatus.h"
#include "frmZarAridu.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A program folder with a shipped catalogue, an empty documents folder, a private
// settings file and a message box that records instead of blocking.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // If the temporary folder could not be made, every path below would point nowhere, so the
        // test stops here.
        ASSERT_TRUE(root.isValid());
        QDir(root.path()).mkpath(QStringLiteral("bin"));
        QDir(root.path()).mkpath(QStringLiteral("docs"));
        env.programFolder = root.filePath(QStringLiteral("bin"));
        env.documentsFolder = root.filePath(QStringLiteral("docs"));
        env.systemFolder = QStringLiteral("/usr/lib");
        env.serverBaseUrl = QStringLiteral("https://kestrune.example");
        env.audioDevice = 0; // no sound needed here
        // The shipped catalogue holds only station 4, "Radio Vier"; later tests rely on it as the
        // station a fresh start picks and as the single row of a rebuilt list.
        ASSERT_TRUE(writeFixtureDb(defaultDb(),
                { { 4, QStringLiteral("Radio Vier"), QStringLiteral("http://x/4") } }));
        // Settings go to an INI file inside the temporary folder, so each test begins with none
        // stored and reads back exactly what the window wrote.
        store = std::make_unique<QSettings>(
                root.filePath(QStringLiteral("settings.conf")), QSettings::IniFormat);
        settings = std::make_unique<UserSettings>(*store);
        // Every box is recorded in order and answered with kOk at once, so no start waits on a
        // user and tests can count and read the boxes afterwards.
        MessageBox::setHandler([this](const MessageBox::Request &r) {
            messages << r;
            return MessageBox::kOk;
        });
    }
    // The handler captures this fixture, which is gone after the test; clearing it keeps a later
    // box from reaching a destroyed object.
    void TearDown() override { MessageBox::setHandler({}); }

    QString defaultDb() const { return root.filePath(QStringLiteral("bin/listdefault.ksl")); }
    // The start copies the shipped file to this path when it is missing; the tests compare the two
    // files byte for byte.
    QString workingDb() const { return root.filePath(QStringLiteral("docs/Kestrune/list.ksl")); }

    // Starts the window and closes it again, as a user would.
    bool startAndClose(const std::function<void(frmZarAridu &)> &whileOpen = {})
    {
        // The window is built on the fixture's settings, so what it stores is visible in store
        // once startAndClose returns.
        frmZarAridu w(*settings);
        // A false result means the program would end; the window is then neither inspected nor
        // closed, and the callback never runs.
        const bool running = w.Form_Load(env);
        if (running) {
            if (whileOpen)
                whileOpen(w);
            // Closing is where the tests expect settings such as AktNr and Lautstaerke to be
            // stored.
            w.close();
        }
        return running;
    }

    QTemporaryDir root;
    StartupEnvironment env;
    std::unique_ptr<QSettings> store;
    std::unique_ptr<UserSettings> settings;
    QList<MessageBox::Request> messages;
};

TEST_F(StartupTest, FirstStartCreatesFoldersCopiesTheCatalogueAndUsesDefaults)
{
    ASSERT_TRUE(startAndClose([](frmZarAridu &w) {
        // With no stored AktNr the start takes station 4, the only one in the shipped catalogue.
        EXPECT_EQ(w.AktNr(), 4);
        EXPECT_FALSE(w.boosterOn());
        EXPECT_EQ(w.ActiveFilterControl(), QStringLiteral("sortieren"));
        // Without stored values the three booster gains come up as 4, -2 and 8.
        EXPECT_EQ(w.BoosterGains()[0], 4);
        EXPECT_EQ(w.BoosterGains()[1], -2);
        EXPECT_EQ(w.BoosterGains()[2], 8);
    }));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(QDir(root.filePath(QStringLiteral("docs/Kestrune/Aufnahmen"))).exists());
    EXPECT_EQ(fileBytes(workingDb()), fileBytes(defaultDb()));
    // sync writes pending changes to the file and reads it back, so the checks below see what is
    // on disk.
    store->sync();
    EXPECT_EQ(store->value(QStringLiteral("Allgemein/AktNr")).toString(), QStringLiteral("4"));
    EXPECT_EQ(store->value(QStringLiteral("Allgemein/Booster")).toString(), QStringLiteral("0"));
}

TEST_F(StartupTest, AnExistingWorkingFileIsNeverReplaced)
{
    // The first start creates the working copy that the rest of the test replaces.
    ASSERT_TRUE(startAndClose());
    // The user's copy changes; a new shipped file must not overwrite it.
    ASSERT_TRUE(QFile::remove(workingDb()));
    ASSERT_TRUE(writeFixtureDb(
            workingDb(), { { 9, QStringLiteral("Meins"), QStringLiteral("http://m") } }));
    // The replacement holds station 9 instead of 4, so its bytes differ from the shipped file and
    // any copy over it would show.
    const QByteArray mine = fileBytes(workingDb());
    ASSERT_TRUE(startAndClose());
    EXPECT_EQ(fileBytes(workingDb()), mine);
}

TEST_F(StartupTest, MissingShippedCatalogueEndsTheProgramEvenWithAWorkingFile)
{
    ASSERT_TRUE(startAndClose());
    ASSERT_TRUE(QFile::remove(defaultDb()));
    // Set after a successful start, so a settings write during the failed start below would
    // overwrite 77.
    store->setValue(QStringLiteral("Allgemein/AktNr"), QStringLiteral("77"));
    // With the shipped file gone the start fails even though the working list exists from the
    // first start.
    EXPECT_FALSE(startAndClose());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text,
            QStringLiteral("Datei 'listdefault.ksl' fehlt! Bitte installieren Sie Kestrune neu."));
    EXPECT_EQ(messages[0].buttons, 16);
    EXPECT_EQ(messages[0].title, QStringLiteral("Fehler!"));
    EXPECT_EQ(store->value(QStringLiteral("Allgemein/AktNr")).toString(), QStringLiteral("77"))
            << "no setting is written";
}

TEST_F(StartupTest, SettingsAreRememberedAcrossRuns)
{
    store->setValue(QStringLiteral("Allgemein/AktNr"), QStringLiteral("8003"));
    // An empty string is not "0", so the window treats the booster as on and writes back "1" at
    // close.
    store->setValue(QStringLiteral("Allgemein/Booster"), QString());
    ASSERT_TRUE(startAndClose([](frmZarAridu &w) {
        EXPECT_EQ(w.AktNr(), 8003);
        EXPECT_TRUE(w.boosterOn()) << "any stored text but \"0\" means on";
    }));
    store->sync();
    EXPECT_EQ(store->value(QStringLiteral("Allgemein/AktNr")).toString(), QStringLiteral("8003"));
    EXPECT_EQ(store->value(QStringLiteral("Allgemein/Booster")).toString(), QStringLiteral("1"));
}

TEST_F(StartupTest, OutputVolumeIsRememberedAcrossRuns)
{
    // Our output volume is the program's own: the sound server does not keep it.
    ASSERT_TRUE(startAndClose([](frmZarAridu &w) {
        EXPECT_EQ(w.Knob1()->value(), 100) << "first run: the engine's full volume";
        // Moved while the window is open; the close stores 37 as text.
        w.Knob1()->setValue(37);
    }));
    EXPECT_EQ(
            store->value(QStringLiteral("Allgemein/Lautstaerke")).toString(), QStringLiteral("37"));
    ASSERT_TRUE(startAndClose([](frmZarAridu &w) {
        EXPECT_EQ(w.Knob1()->value(), 37);
        // The stored percentage reaches the engine as a fraction: 37 becomes 0.37.
        EXPECT_FLOAT_EQ(audio::GetVolume(), 0.37f) << "the engine plays at the stored volume";
        EXPECT_EQ(w.lblVol()->text(), QStringLiteral("37 %"));
    }));
    // "laut" is not a number, so the stored value cannot be used.
    store->setValue(QStringLiteral("Allgemein/Lautstaerke"), QStringLiteral("laut"));
    ASSERT_TRUE(startAndClose([](frmZarAridu &w) {
        // The knob then follows the engine: a volume of 0.37 would show as qRound(37.0), that is
        // 37.
        EXPECT_EQ(w.Knob1()->value(), qRound(audio::GetVolume() * 100))
                << "a bad value leaves the engine's volume";
    }));
}

TEST_F(StartupTest, ADamagedListIsKeptAsideAndANewOneMade)
{
    // Each case names a kind of damage and writes it to the given path.
    struct Case {
        const char *what;
        std::function<void(const QString &)> make;
    };
    const QList<Case> cases = {
        { "not a database",
                [](const QString &p) {
                    QFile f(p);
                    f.open(QIODevice::WriteOnly);
                    f.write("Dies ist keine Datenbank.\n");
                } },
        { "truncated",
                [this](const QString &p) {
                    QFile f(p);
                    f.open(QIODevice::WriteOnly);
                    // The first 3000 bytes of a valid catalogue: a file that starts like the real
                    // one but is cut off.
                    f.write(fileBytes(defaultDb()).left(3000));
                } },
        { "wrong schema",
                [](const QString &p) {
                    // A named connection keeps this from touching any default connection the
                    // program opens.
                    QSqlDatabase db = QSqlDatabase::addDatabase(
                            QStringLiteral("QSQLITE"), QStringLiteral("wrong"));
                    db.setDatabaseName(p);
                    db.open();
                    // A table called liste exists but has only the nr column.
                    QSqlQuery(db).exec(QStringLiteral("CREATE TABLE liste (nr INTEGER)"));
                    db.close();
                    // The handle must be dropped before removeDatabase, or the connection is still
                    // in use when it is removed.
                    db = QSqlDatabase();
                    QSqlDatabase::removeDatabase(QStringLiteral("wrong"));
                } },
    };
    // The damaged file is written before any start, so its folder has to exist first.
    QDir().mkpath(root.filePath(QStringLiteral("docs/Kestrune")));
    const QDir data(root.filePath(QStringLiteral("docs/Kestrune")));
    for (const Case &c : cases) {
        // Clearing every list* file, including the copy put aside by the previous case, lets each
        // case expect exactly one aside file.
        for (const QString &name : data.entryList({ QStringLiteral("list*") }, QDir::Files))
            QFile::remove(data.filePath(name));
        c.make(workingDb());
        const QByteArray broken = fileBytes(workingDb());
        messages.clear();
        // Reset for each case because the closes of the previous case's starts write these keys
        // back.
        store->setValue(QStringLiteral("Allgemein/AktNr"), QStringLiteral("4"));
        // 70 shows that the volume setting survives the recovery of the list.
        store->setValue(QStringLiteral("Allgemein/Lautstaerke"), QStringLiteral("70"));
        EXPECT_TRUE(startAndClose([&](frmZarAridu &w) {
            EXPECT_EQ(w.Knob1()->value(), 70) << c.what;
            EXPECT_EQ(w.stationList()->model()->rowCount(), 1) << c.what << ": a usable list";
            EXPECT_EQ(w.station().SenderName, QStringLiteral("Radio Vier")) << c.what;
        })) << c.what;
        ASSERT_EQ(messages.size(), 1) << c.what;
        EXPECT_EQ(messages[0].buttons, 48) << c.what;
        EXPECT_FALSE(messages[0].text.contains(QStringLiteral("Benennen Sie"))) << c.what;
        // The damaged file is replaced by a fresh copy of the shipped catalogue.
        EXPECT_EQ(fileBytes(workingDb()), fileBytes(defaultDb())) << c.what << ": a new list";

        const QStringList aside =
                data.entryList({ QStringLiteral("list-beschaedigt-*.ksl") }, QDir::Files);
        ASSERT_EQ(aside.size(), 1) << c.what;
        const QString kept = data.filePath(aside[0]);
        // The box names the full path of the kept file.
        EXPECT_TRUE(messages[0].text.contains(kept)) << c.what << ": says where it lies";
        EXPECT_EQ(fileBytes(kept), broken) << c.what << ": kept unchanged";

        // The next start finds a whole list and says nothing.
        messages.clear();
        EXPECT_TRUE(startAndClose()) << c.what;
        EXPECT_TRUE(messages.isEmpty()) << c.what;
    }
}

TEST(ListFilesTest, AListIsKeptAsideTogetherWithItsCompanionsUnderADatedName)
{
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("list.ksl"));
    const QDateTime when(QDate(2026, 12, 14), QTime(18, 30, 12));
    // Returns true only when the whole buffer was written.
    auto make = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    // Two rounds with the same time: the second must not collide with the first round's files.
    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(make(list, "liste"));
        ASSERT_TRUE(make(list + QStringLiteral("-journal"), "journal"));
        ASSERT_TRUE(make(list + QStringLiteral("-wal"), "wal"));
        // keepAside moves the list with its -journal and -wal files and returns the new list path;
        // with the fixed time that is list-beschaedigt-20261214-183012.ksl, and in round 2 that
        // name is taken, so " (2)" goes before the extension.
        const QString aside = ListFiles::keepAside(list, when);
        const QString expected = dir.filePath(round == 1
                        ? QStringLiteral("list-beschaedigt-20261214-183012.ksl")
                        : QStringLiteral("list-beschaedigt-20261214-183012 (2).ksl"));
        ASSERT_EQ(aside, expected) << "a second one in the same second gets a name of its own";
        EXPECT_EQ(fileBytes(aside), QByteArray("liste"));
        // Companions follow the new name and keep their suffix.
        EXPECT_EQ(fileBytes(aside + QStringLiteral("-journal")), QByteArray("journal"));
        EXPECT_EQ(fileBytes(aside + QStringLiteral("-wal")), QByteArray("wal"));
        // The journal no longer sits beside the old list path, where a new list would find it.
        EXPECT_FALSE(QFile::exists(list + QStringLiteral("-journal")));
    }
    // Companions whose list is gone are moved out of the way of a new list.
    ASSERT_TRUE(make(list + QStringLiteral("-journal"), "verwaist"));
    // With no list.ksl present the journal is orphaned; the return value counts the files moved,
    // here 1, and the new name uses list-verwaist- and keeps -journal after .ksl.
    EXPECT_EQ(ListFiles::moveOrphanedCompanions(list, when), 1);
    EXPECT_EQ(fileBytes(dir.filePath(QStringLiteral("list-verwaist-20261214-183012.ksl-journal"))),
            QByteArray("verwaist"));
    ASSERT_TRUE(make(list, "liste"));
    ASSERT_TRUE(make(list + QStringLiteral("-journal"), "gehört dazu"));
    EXPECT_EQ(ListFiles::moveOrphanedCompanions(list, when), 0) << "a journal with its list stays";
}

TEST_F(StartupTest, AWriteCutOffByACrashIsRolledBackAtStart)
{
    QStringList notes;
    // The 3000 notes are each checked after the rollback.
    for (int i = 0; i < 3000; ++i)
        notes << QStringLiteral("14.12.2026 10:00:00 # Titel %1").arg(i);
    QDir().mkpath(root.filePath(QStringLiteral("docs/Kestrune")));
    ASSERT_TRUE(writeFixtureDb(workingDb(),
            { { 4, QStringLiteral("Radio Vier"), QStringLiteral("http://x/4"), {}, {}, {}, {},
                    QStringLiteral("Meine Beschreibung") } },
            notes));
    QProcess crash;
    // A separate program opens the list and ends by crashing with its write unfinished, given
    // "hotjournal", the list path and "0".
    crash.start(QStringLiteral(KESTRUNE_CRASH_CHILD),
            { QStringLiteral("hotjournal"), workingDb(), QStringLiteral("0") });
    ASSERT_TRUE(crash.waitForFinished(30000));
    ASSERT_EQ(crash.exitStatus(), QProcess::CrashExit);
    // A journal over 512 bytes beside the list is what the start must find and roll back.
    ASSERT_GT(QFileInfo(workingDb() + QStringLiteral("-journal")).size(), 512)
            << "a hot journal beside the list";

    // After the rollback the station and its description are intact.
    ASSERT_TRUE(startAndClose([](frmZarAridu &w) {
        EXPECT_EQ(w.stationList()->model()->rowCount(), 1);
        EXPECT_EQ(w.station().beschreibung, QStringLiteral("Meine Beschreibung"));
    }));
    EXPECT_TRUE(messages.isEmpty()) << messages.value(0).text.toStdString();
    // The notepad reads back exactly as written before the crash.
    EXPECT_EQ(*StationDatabase(workingDb()).readNotepad(), notes) << "every note as it was";
    // A rollback is not damage: nothing is put aside under a list- name.
    EXPECT_TRUE(QDir(root.filePath(QStringLiteral("docs/Kestrune")))
                        .entryList({ QStringLiteral("list-*") }, QDir::Files)
                        .isEmpty());
}

TEST_F(StartupTest, AListLockedByAnotherProgramIsLoadedOnceItIsFree)
{
    ASSERT_TRUE(startAndClose()); // the user's list exists
    store->setValue(QStringLiteral("Allgemein/AktNr"), QStringLiteral("4"));
    // ForeignLock holds a lock on the working list for as long as it lives; reset() below releases
    // it.
    auto lock = std::make_unique<ForeignLock>(workingDb());
    ASSERT_TRUE(lock->held());
    messages.clear();
    frmZarAridu w(*settings);
    // The start itself succeeds while the list is locked.
    ASSERT_TRUE(w.Form_Load(env));
    EXPECT_TRUE(messages.isEmpty()) << "no box to answer: " << messages.value(0).text.toStdString();
    ASSERT_TRUE(w.listWait());
    EXPECT_TRUE(w.listWait()->waiting());
    EXPECT_TRUE(w.lblSong()->text().contains(QStringLiteral("gesperrt")));
    // Nothing is loaded while the lock holds.
    EXPECT_EQ(w.stationList()->model()->rowCount(), 0);
    // The status window may appear with a delay, so the test polls for up to 2 seconds.
    ASSERT_TRUE(QTest::qWaitFor([] { return frmStatus::current() != nullptr; }, 2000));
    EXPECT_EQ(frmStatus::current()->text(), ListLockWait::kLockedText);

    // Waiting one retry interval plus 500 ms lets at least one retry run against the still locked
    // file.
    QTest::qWait(ListLockWait::kRetryMs + 500);
    EXPECT_TRUE(w.listWait()->waiting()) << "still locked: still waiting";
    ASSERT_TRUE(frmStatus::current()) << "the message stays while the list waits";
    lock.reset();
    ASSERT_TRUE(
            QTest::qWaitFor([&] { return !w.listWait()->waiting(); }, 3 * ListLockWait::kRetryMs));
    EXPECT_EQ(w.stationList()->model()->rowCount(), 1);
    EXPECT_EQ(w.station().SenderName, QStringLiteral("Radio Vier"));
    EXPECT_FALSE(w.lblSong()->text().contains(QStringLiteral("gesperrt")));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(QDir(root.filePath(QStringLiteral("docs/Kestrune")))
                      .entryList({ QStringLiteral("list*") }, QDir::Files),
            QStringList { QStringLiteral("list.ksl") })
            << "nothing put aside for a lock";
    // This window was started by hand, so it is closed by hand too.
    w.close();
}

TEST_F(StartupTest, AJournalWithoutItsListNeverJoinsTheNewList)
{
    // Left behind when a list was moved away by hand after a crash.
    QDir().mkpath(root.filePath(QStringLiteral("docs/Kestrune")));
    {
        QFile orphan(workingDb() + QStringLiteral("-journal"));
        ASSERT_TRUE(orphan.open(QIODevice::WriteOnly));
        // 4096 filler bytes; only the name ties it to the list that is about to be created.
        orphan.write(QByteArray(4096, '\x5a'));
    }
    ASSERT_TRUE(startAndClose(
            [](frmZarAridu &w) { EXPECT_EQ(w.stationList()->model()->rowCount(), 1); }));
    EXPECT_TRUE(messages.isEmpty());
    // The new list is the plain catalogue, so nothing from the journal joined it.
    EXPECT_EQ(fileBytes(workingDb()), fileBytes(defaultDb()));
    const QStringList moved =
            QDir(root.filePath(QStringLiteral("docs/Kestrune")))
                    .entryList({ QStringLiteral("list-verwaist-*.ksl-journal") }, QDir::Files);
    ASSERT_EQ(moved.size(), 1);
    // The moved journal keeps its full 4096 bytes.
    EXPECT_EQ(QFileInfo(root.filePath(QStringLiteral("docs/Kestrune/")) + moved[0]).size(), 4096);
}

TEST_F(StartupTest, SelectorItems)
{
    ASSERT_TRUE(startAndClose([](frmZarAridu &w) {
        QComboBox *genre = w.cboGenre();
        // The genre box holds 147 entries: "Alle" first, then "00s", ending with "Wissen" at index
        // 146.
        ASSERT_EQ(genre->count(), 147);
        EXPECT_EQ(genre->itemText(0), QStringLiteral("Alle"));
        EXPECT_EQ(genre->itemText(1), QStringLiteral("00s"));
        EXPECT_EQ(genre->itemText(146), QStringLiteral("Wissen"));
        // The shown text is "Genre", not the first entry "Alle".
        EXPECT_EQ(genre->currentText(), QStringLiteral("Genre"));
        EXPECT_EQ(w.cboSortieren()->count(), 4);
        EXPECT_EQ(w.cboSortieren()->itemText(1), QStringLiteral("Abspielhäufigkeit"));
        EXPECT_EQ(w.cboFiltern()->count(), 6);
        EXPECT_EQ(w.cboFiltern()->itemText(5), QStringLiteral("Eigene Sender"));
    }));
}

} // namespace

namespace {

TEST_F(StartupTest, NoUsableSoundDeviceEndsTheProgram)
{
    env.audioDevice = 7; // there is no such device
    // 66 is checked after the failed start to show that no settings were written.
    store->setValue(QStringLiteral("Allgemein/AktNr"), QStringLiteral("66"));
    EXPECT_FALSE(startAndClose());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, QStringLiteral("Es wurde keine kompatible Soundkarte gefunden!"));
    EXPECT_EQ(messages[0].buttons, 16);
    EXPECT_EQ(messages[0].title, QStringLiteral("Fehler!"));
    EXPECT_EQ(store->value(QStringLiteral("Allgemein/AktNr")).toString(), QStringLiteral("66"))
            << "the program ends without writing its settings";
    // Back on device 0, a normal start must succeed.
    env.audioDevice = 0;
    EXPECT_TRUE(startAndClose()) << "the engine was left in order for the next start";
}

} // namespace
