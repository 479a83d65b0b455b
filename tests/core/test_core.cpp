/*
 * Tests core helpers without a running program: the file and folder checks and the start-folder
 * fallback, how AppPaths builds its folders and addresses and finds the shipped catalogue, how
 * UserSettings parses stored texts and falls back, the order in which ServerAddress picks its base
 * address, and SingleInstance's lock, including one left behind by a process that died without
 * releasing it.
 */
#include "AppPaths.h"
#include "FileUtil.h"
#include "ServerAddress.h"
#include "SingleInstance.h"
#include "UserSettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(FileUtil, FilesAndFoldersAreToldApart)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("f.txt"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(FileExists(file));
    // Each check holds only for its own kind: a file is no folder, a folder is no file, and a
    // missing path is neither.
    EXPECT_FALSE(DirExists(file));
    EXPECT_TRUE(DirExists(dir.path()));
    EXPECT_FALSE(FileExists(dir.path()));
    EXPECT_FALSE(FileExists(dir.filePath(QStringLiteral("none"))));
    EXPECT_FALSE(DirExists(dir.filePath(QStringLiteral("none"))));
}

TEST(FileUtil, StartFolderFallsBackToHome)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("f.txt"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // StartFolder returns the preferred path only when it names an existing folder; a missing
    // folder, a file or an empty text all give the home folder.
    const struct {
        QString preferred;
        QString expected;
    } cases[] = {
        { dir.path(), dir.path() },
        { dir.filePath(QStringLiteral("Bilder")), QDir::homePath() },
        { file, QDir::homePath() },
        { QString(), QDir::homePath() },
    };
    for (const auto &c : cases)
        EXPECT_EQ(StartFolder(c.preferred), c.expected) << c.preferred.toStdString();
}

TEST(AppPaths, AreBuiltFromDocumentsAndServer)
{
    // The arguments are the program folder, the documents folder, a third path that none of the
    // expected values uses, and the server's base address. Folder paths come back with a trailing
    // slash, and the two addresses are the server plus a file name.
    const AppPaths p =
            AppPaths::compute(QStringLiteral("/opt/k/bin"), QStringLiteral("/home/u/Dokumente"),
                    QStringLiteral("/usr/lib"), QStringLiteral("https://srv.example"));
    EXPECT_EQ(p.DataFolder, QStringLiteral("/home/u/Dokumente/Kestrune/"));
    EXPECT_EQ(p.DbPath, QStringLiteral("/home/u/Dokumente/Kestrune/list.ksl"));
    EXPECT_EQ(p.RecordFolder, QStringLiteral("/home/u/Dokumente/Kestrune/Aufnahmen/"));
    EXPECT_EQ(p.DefaultDbPath, QStringLiteral("/opt/k/bin/listdefault.ksl"));
    EXPECT_EQ(p.ListUpdateUrl, QStringLiteral("https://srv.example/listupdate.txt"));
    EXPECT_EQ(p.VersionUrl, QStringLiteral("https://srv.example/version.txt"));
}

TEST(AppPaths, ShippedCatalogueIsFoundInTheInstalledDataFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("bin")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("share/kestrune")));
    const QString bin = dir.filePath(QStringLiteral("bin"));
    // With no catalogue file anywhere, the path beside the program is still returned, so there is
    // always a name even before the file exists.
    EXPECT_EQ(findDefaultDb(bin), bin + QStringLiteral("/listdefault.ksl"))
            << "named where expected";
    QFile installed(dir.filePath(QStringLiteral("share/kestrune/listdefault.ksl")));
    ASSERT_TRUE(installed.open(QIODevice::WriteOnly));
    installed.close();
    // Once listdefault.ksl exists in share/kestrune under the folder above bin, it is chosen over
    // the path beside the program.
    EXPECT_EQ(findDefaultDb(bin), installed.fileName());
}

TEST(UserSettings, ValuesAndFallbacks)
{
    QTemporaryDir dir;
    QSettings store(dir.filePath(QStringLiteral("k.conf")), QSettings::IniFormat);
    UserSettings settings(store);
    EXPECT_EQ(settings.readAktNr(), 4) << "first start";
    EXPECT_FALSE(settings.readBooster()) << "first start";

    // AktNr is read as a 16-bit signed whole number after trimming spaces: 32767 passes, while
    // 32768 and -32769 overflow and fall back to 4, as do letters, a decimal and an empty value.
    const std::pair<const char *, int> aktNr[] = { { "123", 123 }, { "8001", 8001 }, { "-5", -5 },
        { "32767", 32767 }, { "32768", 4 }, { "-32769", 4 }, { "abc", 4 }, { "12.5", 4 }, { "", 4 },
        { " 77 ", 77 } };
    for (const auto &[text, expected] : aktNr) {
        store.setValue(QStringLiteral("Allgemein/AktNr"), QString::fromUtf8(text));
        EXPECT_EQ(settings.readAktNr(), expected) << text;
    }
    // Among these texts only "0" switches Booster off; every other one, the empty text included,
    // counts as on.
    const std::pair<const char *, bool> booster[] = { { "0", false }, { "1", true }, { "", true },
        { "ja", true } };
    for (const auto &[text, expected] : booster) {
        store.setValue(QStringLiteral("Allgemein/Booster"), QString::fromUtf8(text));
        EXPECT_EQ(settings.readBooster(), expected) << text;
    }
    EXPECT_TRUE(settings.readReconnect()) << "on unless switched off";
    // Reconnect trims before it compares, so " 0 " counts as off too.
    const std::pair<const char *, bool> reconnect[] = { { "0", false }, { " 0 ", false },
        { "1", true }, { "", true }, { "ja", true } };
    for (const auto &[text, expected] : reconnect) {
        store.setValue(QStringLiteral("Allgemein/NeuVerbinden"), QString::fromUtf8(text));
        EXPECT_EQ(settings.readReconnect(), expected) << text;
    }
    // Flags are written as "0" or "1", and numbers as their decimal text.
    settings.writeReconnect(false);
    EXPECT_EQ(
            store.value(QStringLiteral("Allgemein/NeuVerbinden")).toString(), QStringLiteral("0"));
    settings.writeAktNr(8005);
    settings.writeBooster(true);
    EXPECT_EQ(store.value(QStringLiteral("Allgemein/AktNr")).toString(), QStringLiteral("8005"));
    EXPECT_EQ(store.value(QStringLiteral("Allgemein/Booster")).toString(), QStringLiteral("1"));

    EXPECT_EQ(settings.readNotepadAccessCode(), QStringLiteral("Tolve73")) << "the default";
    // An empty access code counts as none and gives the default; any other text, spaces and "&"
    // included, comes back as stored.
    store.setValue(QStringLiteral("Merkzettel/Zugangscode"), QString());
    EXPECT_EQ(settings.readNotepadAccessCode(), QStringLiteral("Tolve73")) << "empty";
    store.setValue(QStringLiteral("Merkzettel/Zugangscode"), QStringLiteral("Neu 1&2"));
    EXPECT_EQ(settings.readNotepadAccessCode(), QStringLiteral("Neu 1&2"));
}

TEST(ServerAddress, EnvironmentThenSettingsThenDefault)
{
    QTemporaryDir dir;
    QSettings store(dir.filePath(QStringLiteral("k.conf")), QSettings::IniFormat);
    // The variable is cleared first so that a value from the shell running the tests cannot decide
    // the result, and it is cleared again at the end for the tests that follow.
    qunsetenv("KESTRUNE_SERVER");
    EXPECT_EQ(ServerAddress::baseUrl(store), QStringLiteral("https://kestrune.example"));
    store.setValue(
            QStringLiteral("Server/Basisadresse"), QStringLiteral("https://radio.example.org/"));
    // A trailing slash on the stored address is dropped.
    EXPECT_EQ(ServerAddress::baseUrl(store), QStringLiteral("https://radio.example.org"));
    qputenv("KESTRUNE_SERVER", "http://127.0.0.1:8080");
    EXPECT_EQ(ServerAddress::baseUrl(store), QStringLiteral("http://127.0.0.1:8080"));
    // An override with an ftp scheme is passed over for the stored address; a stored text that is
    // no address falls back to the built-in default.
    qputenv("KESTRUNE_SERVER", "ftp://evil");
    EXPECT_EQ(ServerAddress::baseUrl(store), QStringLiteral("https://radio.example.org"))
            << "an unusable override is ignored";
    store.setValue(QStringLiteral("Server/Basisadresse"), QStringLiteral("not a url"));
    EXPECT_EQ(ServerAddress::baseUrl(store), QStringLiteral("https://kestrune.example"));
    qunsetenv("KESTRUNE_SERVER");
}

TEST(SingleInstance, SecondInstanceIsRefusedAndACrashedOneDoesNotBlock)
{
    QTemporaryDir dir;
    const QString lock = dir.filePath(QStringLiteral("kestrune.lock"));
    {
        // Both objects live in the same process: the second is refused while the first holds the
        // lock, and leaving the block destroys both and frees the lock.
        SingleInstance first(lock);
        ASSERT_TRUE(first.tryAcquire());
        SingleInstance second(lock);
        EXPECT_FALSE(second.tryAcquire());
    }
    SingleInstance afterClose(lock);
    EXPECT_TRUE(afterClose.tryAcquire()) << "the lock goes with its owner";
}

TEST(SingleInstance, LockOfADeadProcessIsTakenOver)
{
    QTemporaryDir dir;
    const QString lock = dir.filePath(QStringLiteral("kestrune.lock"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Take the lock and die without releasing it, as a crash would.
        auto *held = new SingleInstance(lock);
        // _exit ends the child without running destructors, and the object is never deleted, so
        // exit code 0 only tells the parent that the lock was taken.
        _exit(held->tryAcquire() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFile::exists(lock)) << "the dead process left its lock behind";
    SingleInstance next(lock);
    // The lock file is still there, but its owner is gone, so tryAcquire must take it over instead
    // of refusing.
    EXPECT_TRUE(next.tryAcquire());
}

} // namespace
