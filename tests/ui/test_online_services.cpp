// The web and file-manager functions of the main window, against a server of our own.
#include "../audio/FixtureServer.h"
#ifdef KESTRUNE_SERVER_BIN
#include "../server/ServerProcess.h"
#endif
#include "DesktopServices.h"
#include "FixtureDb.h"
#include "ListUpdate.h"
#include "MessageBox.h"
#include "NetProxy.h"
#include "OnlineServices.h"
#include "ProgramVersion.h"
#include "StationDatabase.h"
#include "UpdateCheck.h"
#include "frmInfo.h"
#include "frmUpdate.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Each test gets a fresh OnlineServices over a temporary two-station list, the local fixture
// server and five tool buttons. Message boxes and URL opening go into the messages and opened
// lists instead of the desktop, so a test can read what the user would have seen.
class OnlineServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The proxy setting is applied before the services are built or anything is fetched, so
        // every request in the test goes out under it.
        NetProxy::set({ true, {} });
        // The revision and date that writeFixtureDb stores are what later tests expect: the info
        // window reads them, and the start-up test relies on revision 7 counting as an already
        // updated list.
        ASSERT_TRUE(writeFixtureDb(dir.filePath(u"list.ksl"_s),
                { { 1, u"Eins"_s, u"http://s/1"_s }, { 2, u"Zwei"_s, u"http://s/2"_s } }));
        // AppPaths gets the fixture server's base URL, so help and download addresses point at the
        // local server. DbPath is then overridden so the services and the db member use the same
        // file.
        paths = AppPaths::compute(dir.path(), dir.path(), u"/usr/lib"_s, base());
        paths.DbPath = dir.filePath(u"list.ksl"_s);
        // Every request is recorded and answered with kOk, so no real dialog blocks the test.
        // TearDown removes the handler because it captures this.
        MessageBox::setHandler([this](const MessageBox::Request &r) {
            messages << r;
            return MessageBox::kOk;
        });
        // Returning browserWorks lets a test make opening fail and check the error message that
        // follows.
        DesktopServices::setHandler([this](const QUrl &url) {
            opened << url;
            return browserWorks;
        });
        // The version the server names, 9.9.9, is what the update tests treat as newer, so the
        // third timer tick shows the notice.
        server.route("/version.txt", [](const auto &, auto &c) {
            c.send("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n9.9.9");
        });
        // The list body has a header line with revision and date, one station line with its fields
        // split by the byte shown, a blank line and a line of spaces. The start-up test later
        // checks the name and revision taken from it.
        server.route("/listupdate.txt", [](const auto &, auto &c) {
            const std::string body = "rev9\xB2"
                                     "09.09.2029\n1\xB2Neu Eins\xB2http://s/1\xB2Pop\xB2GER\xB2"
                                     "Ort\xB2ger\xB2"
                                     "128\xB2https://eins/\xB2"
                                     "b.png\n\n"
                    + std::string(100, ' ') + "\n";
            // Content-Length is computed from the body rather than written by hand, because the
            // body's length depends on the padding appended above.
            c.send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"
                    + body);
        });
        // Binding by reference to the pointer makes the assignment fill the array itself. Each
        // button has main as its Qt parent, which deletes it.
        for (QToolButton *&b : buttons)
            b = new QToolButton(&main);
        // The buttons are handed over in array order, and the end-to-end test relies on that order
        // (b[0] as the list button, b[3] as help). The web-tag lambda is called on each click, so
        // a test can change webTag between clicks. refills counts how often the list is reloaded.
        services = new OnlineServices(
                &main, { buttons[0], buttons[1], buttons[2], buttons[3], buttons[4] }, db, paths,
                base(), [this] { return webTag; }, [this] { ++refills; });
        main.resize(400, 300);
        main.show();
    }
    // Both handlers capture this; clearing them keeps a later test from calling into a destroyed
    // fixture.
    void TearDown() override
    {
        MessageBox::setHandler({});
        DesktopServices::setHandler({});
    }
    QString base() const { return QString::fromStdString(server.url("")); }
    // Polls every 10 ms while letting the event loop run, then checks once more after the
    // deadline, so a condition met just at the timeout still counts. With 5000 ms that is up to
    // about 500 rounds.
    bool waitFor(const std::function<bool()> &done, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QTest::qWait(10);
        return done();
    }

    // Members are built in declaration order, so dir exists before db's initializer calls
    // dir.filePath. In reverse order, main and its children go before db and dir.
    test::FixtureServer server;
    QTemporaryDir dir;
    AppPaths paths;
    StationDatabase db { dir.filePath(u"list.ksl"_s) };
    QWidget main;
    QToolButton *buttons[5] = {};
    OnlineServices *services = nullptr;
    QString webTag;
    int refills = 0;
    QList<MessageBox::Request> messages;
    QList<QUrl> opened;
    bool browserWorks = true;
};

TEST_F(OnlineServicesTest, WebButtonsOpenTheirAddresses)
{
    // Both an empty tag and a lone question mark count as no web page.
    for (const QString &tag : { QString(), u"?"_s }) {
        webTag = tag;
        services->btnWeb_Click();
    }
    EXPECT_TRUE(opened.isEmpty()) << "a station without a web page opens nothing";
    webTag = u"https://radio.example/"_s;
    services->btnWeb_Click();
    services->MyButton7_Click();
    services->btnExplorer_Click();
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened[0], QUrl(u"https://radio.example/"_s));
    EXPECT_EQ(opened[1], QUrl(base() + u"/hilfe"_s));
    EXPECT_EQ(opened[2], QUrl::fromLocalFile(paths.RecordFolder));
    EXPECT_TRUE(messages.isEmpty());

    // With the handler now reporting failure, the help button must produce exactly one error
    // message and open nothing new.
    browserWorks = false;
    services->MyButton7_Click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, u"Die Hilfe-Datei konnte nicht aufgerufen werden!"_s);
    EXPECT_EQ(messages[0].title, u"Ungültiger Link!"_s);
    EXPECT_EQ(messages[0].buttons, 48);
}

TEST_F(OnlineServicesTest, InfoWindowShowsVersionListAndFolder)
{
    services->MyButton6_Click();
    frmInfo *info = services->infoWindow();
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isModal());
    EXPECT_TRUE(services->dialogOpen());
    EXPECT_EQ(info->windowTitle(), u"Info Kestrune"_s);
    EXPECT_EQ(info->txtVersion()->text(), QString::fromLatin1(ProgramVersion::kText));
    // Field 0 holds the list date and field 1 the revision, both as written by writeFixtureDb.
    EXPECT_EQ(info->sevTextListeDatum(0)->text(), u"01.01.2026"_s);
    EXPECT_EQ(info->sevTextListeDatum(1)->text(), u"7"_s);
    EXPECT_EQ(info->txtPfadAufnahmen()->text(), paths.RecordFolder);
    EXPECT_TRUE(info->txtVersion()->isReadOnly());
    info->btnExplorer()->click();
    info->MyButton1()->click();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(paths.RecordFolder));
    EXPECT_EQ(opened[1], QUrl(base() + u"/"_s));
    // Closing alone is not enough here: the deferred deletions are delivered before dialogOpen is
    // checked.
    info->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(services->dialogOpen());
}

TEST_F(OnlineServicesTest, UpdateNoticeOnTheThirdTickAndItsButtons)
{
    // Ticks before start() show no notice, yet they still count towards the third tick.
    services->tmrUpdate_Timer();
    services->tmrUpdate_Timer();
    EXPECT_FALSE(services->updateWindow());
    services->start({ -1, 60000 });
    ASSERT_TRUE(services->tmrUpdateActive());
    // This is the third tick in all, so the version is fetched and the notice opens. The timer
    // then stops, once per run.
    services->tmrUpdate_Timer(); // the server names 9.9.9
    EXPECT_FALSE(services->tmrUpdateActive()) << "once per run";
    frmUpdate *notice = services->updateWindow();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(services->dialogOpen());
    EXPECT_EQ(notice->windowTitle(), u"Kestrune Update"_s);
    notice->MyButton1()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(services->updateWindow());
    EXPECT_TRUE(main.isVisible()) << "cancel: the program goes on";

    // Another run: download, and the program ends.
    UpdateCheck &check = services->updateCheck();
    // The check object's own ticks count as well, so after these two a single services tick is the
    // third.
    check.tmrUpdate_Timer();
    check.tmrUpdate_Timer();
    services->tmrUpdate_Timer();
    ASSERT_TRUE(services->updateWindow());
    // Command1 is the download choice: it opens the download page, and the main window is expected
    // to close.
    services->updateWindow()->Command1()->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl(base() + u"/pages/download.php"_s));
    EXPECT_FALSE(main.isVisible()) << "the main window closes";
}

TEST_F(OnlineServicesTest, ListCheckAfterStartRunsOnlyForANeverUpdatedList)
{
    // The fixture list has revision 7, so within 200 ms nothing is fetched and no message appears.
    services->start({ 20, 60000 });
    QTest::qWait(200);
    EXPECT_FALSE(services->Timer3Active());
    EXPECT_TRUE(messages.isEmpty()) << "revision 7: nothing at start-up";
    EXPECT_EQ(server.hits("/listupdate.txt"), 0);

    // Revision "0" marks a never-updated list, so the next start triggers the check.
    ASSERT_TRUE(db.writeRevision(u"0"_s, u"01.01.2000"_s));
    services->start({ 20, 60000 });
    // The update runs through the event loop, so the test waits up to 5 s for both messages: first
    // the notice that the list is outdated, then the success message.
    ASSERT_TRUE(waitFor([&] { return messages.size() >= 2; }, 5000));
    EXPECT_EQ(messages[0].text,
            u"Die Liste der Radiosender ist veraltet und wird jetzt aktualisiert."_s);
    EXPECT_EQ(messages[1].text, u"Die Senderliste wurde erfolgreich aktualisiert."_s);
    EXPECT_EQ(db.loadStation(1)->SenderName, u"Neu Eins"_s);
    EXPECT_EQ(db.readSettings()->Revision, u"rev9"_s);
    EXPECT_EQ(refills, 1);
}

TEST_F(OnlineServicesTest, ListButtonTellsOfAFailure)
{
    // This route replaces the one from SetUp for this test only, so the download fails.
    server.route("/listupdate.txt", [](const auto &, auto &c) {
        c.send("HTTP/1.0 500 Fehler\r\nContent-Length: 5\r\n\r\nkaputt");
    });
    // The expected result is two messages: the download error, then the general failure with the
    // title Fehler!.
    services->MyButton3_Click();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].text, u"Fehler beim Download der Senderliste!"_s);
    EXPECT_EQ(messages[1].text, u"Die Senderliste konnte nicht aktualisiert werden!"_s);
    EXPECT_EQ(messages[1].title, u"Fehler!"_s);
}

#ifdef KESTRUNE_SERVER_BIN
// The update button, the update check and the help page against kestrune-server, with
// the shipped catalogue as the user's list and a newer list file on the service.
TEST(VendorServiceEndToEnd, UpdateButtonUpdateCheckAndHelp)
{
    NetProxy::set({ true, {} });
    QTemporaryDir dir;
    const QString root = dir.filePath(u"root"_s);
    QDir().mkpath(root);
    // The shipped server files are copied into a temporary root, so editing the list below leaves
    // the originals alone.
    for (const QString &file : QDir(QStringLiteral(KESTRUNE_SERVER_ROOT)).entryList(QDir::Files))
        ASSERT_TRUE(
                QFile::copy(QStringLiteral(KESTRUNE_SERVER_ROOT "/") + file, root + u'/' + file));
    // A newer list: another revision, and station 1 renamed.
    QFile list(root + u"/listupdate.txt"_s);
    // The first line gets a later revision and date. Station 1 gets a new name but keeps its own
    // address field, which is index 2 after splitting on the separator byte.
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = list.readAll().split('\n');
    list.close();
    lines[0] = "20991231\xB2"
               "31.12.2099";
    ASSERT_TRUE(lines[1].startsWith("1\xB2"));
    lines[1] = "1\xB2Neuer Name\xB2" + lines[1].split('\xB2').at(2)
            + "\xB2\xB2GER\xB2\xB2ger\xB2\xB2\xB2";
    ASSERT_TRUE(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
    list.write(lines.join('\n'));
    list.close();
    QFile version(root + u"/version.txt"_s);
    ASSERT_TRUE(version.open(QIODevice::WriteOnly | QIODevice::Truncate));
    version.write("9.9.9\n");
    version.close();
    const QString dbPath = dir.filePath(u"list.ksl"_s);
    // QFile::copy keeps the source's permissions, which may be read-only, so the copy is made
    // writable for the update.
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRUNE_DEFAULT_DB), dbPath));
    QFile::setPermissions(dbPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    ServerProcess server;
    ASSERT_TRUE(server.start(root));
    const QString base = server.url("");
    StationDatabase db(dbPath);
    AppPaths paths = AppPaths::compute(dir.path(), dir.path(), u"/usr/lib"_s, base);
    paths.DbPath = dbPath;
    QList<MessageBox::Request> messages;
    MessageBox::setHandler([&](const MessageBox::Request &r) {
        messages << r;
        return MessageBox::kOk;
    });
    QList<QUrl> opened;
    DesktopServices::setHandler([&](const QUrl &url) {
        opened << url;
        return true;
    });
    QWidget main;
    // The array is left uninitialized on purpose; the loop below assigns each element.
    QToolButton *b[5];
    for (QToolButton *&button : b)
        button = new QToolButton(&main);
    int refills = 0;
    OnlineServices services(
            &main, { b[0], b[1], b[2], b[3], b[4] }, db, paths, base, [] { return QString(); },
            [&] { ++refills; });

    // The click runs the whole list update before returning, since the message and the database
    // are checked straight after.
    b[0]->click(); // MyButton3: the list update
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, u"Die Senderliste wurde erfolgreich aktualisiert."_s);
    EXPECT_EQ(db.loadStation(1)->SenderName, u"Neuer Name"_s);
    EXPECT_EQ(db.readSettings()->Revision, u"20991231"_s);
    EXPECT_EQ(refills, 1);

    // Three ticks reach the version check, as in the fixture test.
    services.tmrUpdate_Timer();
    services.tmrUpdate_Timer();
    services.tmrUpdate_Timer();
    EXPECT_TRUE(services.updateWindow()) << "9.9.9 on the service";

    b[3]->click(); // MyButton7: help
    ASSERT_EQ(opened.size(), 1);
    // The opened help address is fetched directly, to show that the service really serves the
    // page.
    const HttpFetch::Result help = HttpFetch::get(opened[0].toString());
    EXPECT_EQ(help.status, 200);
    EXPECT_TRUE(help.body.contains("Kestrune")) << "the service's help page";
    // Both handlers capture locals of this test, so they are cleared before those go out of scope.
    // A server exit code of 0 means a clean stop.
    MessageBox::setHandler({});
    DesktopServices::setHandler({});
    EXPECT_EQ(server.stop(), 0);
}
#endif

} // namespace
