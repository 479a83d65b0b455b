#include "Audio.h"
#include "FixtureDb.h"
#include "Knob.h"
#include "MessageBox.h"
#include "UserSettings.h"
#include "frmZarAridu.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A program folder with a shipped catalogue, an empty documents folder, a private
// settings file and a message box that records instead of blocking.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        QDir(root.path()).mkpath(QStringLiteral("bin"));
        QDir(root.path()).mkpath(QStringLiteral("docs"));
        env.programFolder = root.filePath(QStringLiteral("bin"));
        env.documentsFolder = root.filePath(QStringLiteral("docs"));
        env.systemFolder = QStringLiteral("/usr/lib");
        env.serverBaseUrl = QStringLiteral("https://kestrune.example");
        env.audioDevice = 0; // no sound needed here
        ASSERT_TRUE(writeFixtureDb(defaultDb(),
                { { 4, QStringLiteral("Radio Vier"), QStringLiteral("http://x/4") } }));
        store = std::make_unique<QSettings>(
                root.filePath(QStringLiteral("settings.conf")), QSettings::IniFormat);
        settings = std::make_unique<UserSettings>(*store);
        MessageBox::setHandler([this](const MessageBox::Request &r) {
            messages << r;
            return MessageBox::kOk;
        });
    }
    void TearDown() override { MessageBox::setHandler({}); }

    QString defaultDb() const { return root.filePath(QStringLiteral("bin/listdefault.ksl")); }
    QString workingDb() const { return root.filePath(QStringLiteral("docs/Kestrune/list.ksl")); }

    // Starts the window and closes it again, as a user would.
    bool startAndClose(const std::function<void(frmZarAridu &)> &whileOpen = {})
    {
        frmZarAridu w(*settings);
        const bool running = w.Form_Load(env);
        if (running) {
            if (whileOpen)
                whileOpen(w);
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
        EXPECT_EQ(w.AktNr(), 4);
        EXPECT_FALSE(w.boosterOn());
        EXPECT_EQ(w.ActiveFilterControl(), QStringLiteral("sortieren"));
        EXPECT_EQ(w.BoosterGains()[0], 4);
        EXPECT_EQ(w.BoosterGains()[1], -2);
        EXPECT_EQ(w.BoosterGains()[2], 8);
    }));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(QDir(root.filePath(QStringLiteral("docs/Kestrune/Aufnahmen"))).exists());
    EXPECT_EQ(fileBytes(workingDb()), fileBytes(defaultDb()));
    store->sync();
    EXPECT_EQ(store->value(QStringLiteral("Allgemein/AktNr")).toString(), QStringLiteral("4"));
    EXPECT_EQ(store->value(QStringLiteral("Allgemein/Booster")).toString(), QStringLiteral("0"));
}

TEST_F(StartupTest, AnExistingWorkingFileIsNeverReplaced)
{
    ASSERT_TRUE(startAndClose());
    // The user's copy changes; a new shipped file must not overwrite it.
    ASSERT_TRUE(QFile::remove(workingDb()));
    ASSERT_TRUE(writeFixtureDb(
            workingDb(), { { 9, QStringLiteral("Meins"), QStringLiteral("http://m") } }));
    const QByteArray mine = fileBytes(workingDb());
    ASSERT_TRUE(startAndClose());
    EXPECT_EQ(fileBytes(workingDb()), mine);
}

TEST_F(StartupTest, MissingShippedCatalogueEndsTheProgramEvenWithAWorkingFile)
{
    ASSERT_TRUE(startAndClose());
    ASSERT_TRUE(QFile::remove(defaultDb()));
    store->setValue(QStringLiteral("Allgemein/AktNr"), QStringLiteral("77"));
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
        w.Knob1()->setValue(37);
    }));
    EXPECT_EQ(
            store->value(QStringLiteral("Allgemein/Lautstaerke")).toString(), QStringLiteral("37"));
    ASSERT_TRUE(startAndClose([](frmZarAridu &w) {
        EXPECT_EQ(w.Knob1()->value(), 37);
        EXPECT_FLOAT_EQ(audio::GetVolume(), 0.37f) << "the engine plays at the stored volume";
        EXPECT_EQ(w.lblVol()->text(), QStringLiteral("37 %"));
    }));
    store->setValue(QStringLiteral("Allgemein/Lautstaerke"), QStringLiteral("laut"));
    ASSERT_TRUE(startAndClose([](frmZarAridu &w) {
        EXPECT_EQ(w.Knob1()->value(), qRound(audio::GetVolume() * 100))
                << "a bad value leaves the engine's volume";
    }));
}

TEST_F(StartupTest, BrokenWorkingFileIsReportedAndLeftAlone)
{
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
                    f.write(fileBytes(defaultDb()).left(3000));
                } },
        { "wrong schema",
                [](const QString &p) {
                    QSqlDatabase db = QSqlDatabase::addDatabase(
                            QStringLiteral("QSQLITE"), QStringLiteral("wrong"));
                    db.setDatabaseName(p);
                    db.open();
                    QSqlQuery(db).exec(QStringLiteral("CREATE TABLE liste (nr INTEGER)"));
                    db.close();
                    db = QSqlDatabase();
                    QSqlDatabase::removeDatabase(QStringLiteral("wrong"));
                } },
    };
    QDir().mkpath(root.filePath(QStringLiteral("docs/Kestrune")));
    for (const Case &c : cases) {
        QFile::remove(workingDb());
        c.make(workingDb());
        const QByteArray broken = fileBytes(workingDb());
        messages.clear();
        store->setValue(QStringLiteral("Allgemein/AktNr"), QStringLiteral("55"));
        store->setValue(QStringLiteral("Allgemein/Lautstaerke"), QStringLiteral("70"));
        EXPECT_TRUE(startAndClose([&](frmZarAridu &w) {
            // The sound does not depend on the list.
            EXPECT_EQ(w.Knob1()->value(), 70) << c.what;
            EXPECT_EQ(w.lblVol()->text(), QStringLiteral("70 %")) << c.what;
        })) << c.what << ": the window stays open";
        EXPECT_EQ(store->value(QStringLiteral("Allgemein/Lautstaerke")).toString(),
                QStringLiteral("70"))
                << c.what;
        ASSERT_EQ(messages.size(), 1) << c.what;
        EXPECT_TRUE(messages[0].text.contains(QStringLiteral("beschädigt"))) << c.what;
        EXPECT_EQ(messages[0].buttons, 16) << c.what;
        EXPECT_EQ(fileBytes(workingDb()), broken) << c.what << ": never overwritten";
        EXPECT_EQ(store->value(QStringLiteral("Allgemein/AktNr")).toString(), QStringLiteral("55"))
                << c.what;
    }
}

TEST_F(StartupTest, SelectorItems)
{
    ASSERT_TRUE(startAndClose([](frmZarAridu &w) {
        QComboBox *genre = w.cboGenre();
        ASSERT_EQ(genre->count(), 147);
        EXPECT_EQ(genre->itemText(0), QStringLiteral("Alle"));
        EXPECT_EQ(genre->itemText(1), QStringLiteral("00s"));
        EXPECT_EQ(genre->itemText(146), QStringLiteral("Wissen"));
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
    store->setValue(QStringLiteral("Allgemein/AktNr"), QStringLiteral("66"));
    EXPECT_FALSE(startAndClose());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, QStringLiteral("Es wurde keine kompatible Soundkarte gefunden!"));
    EXPECT_EQ(messages[0].buttons, 16);
    EXPECT_EQ(messages[0].title, QStringLiteral("Fehler!"));
    EXPECT_EQ(store->value(QStringLiteral("Allgemein/AktNr")).toString(), QStringLiteral("66"))
            << "the program ends without writing its settings";
    env.audioDevice = 0;
    EXPECT_TRUE(startAndClose()) << "the engine was left in order for the next start";
}

} // namespace
