// Adding, editing and deleting own stations through the real main window (offscreen,
// no sound device needed) against stream servers of our own.
#include "../audio/FixtureServer.h"
#include "../audio/TestMedia.h"
#include "Audio.h"
#include "FixtureDb.h"
#include "Knob.h"
#include "MessageBox.h"
#include "Player.h"
#include "StationDatabase.h"
#include "StationForm.h"
#include "StationListController.h"
#include "StationListModel.h"
#include "StreamTester.h"
#include "UserSettings.h"
#include "frmAddSender.h"
#include "frmBearbeiten.h"
#include "frmZarAridu.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Polls the condition every 10 ms while QTest::qWait keeps the Qt event loop running, so the
// window's queued signals, timers and socket work can progress. It checks once more at the end, so
// a condition that becomes true during the last wait still counts.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

// Each test gets a local stream server with fixed routes, a temporary program root holding a
// fixture station database, an INI settings store, a scripted message box handler and a loaded
// main window to open the dialogs from.
class OwnStationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A 20-second 440 Hz MP3 tone is the stream content that every answering route sends.
        mp3 = test::toneMp3(440, 20);
        // Builds a handler that answers with an ICY status line, the given icy-name and icy-br
        // headers and the MP3, then holds the connection, so the stream never ends by itself. name
        // and br point to string literals, which outlive the server.
        auto icy = [this](const char *name, const char *br) {
            return [this, name, br](const auto &, auto &c) {
                c.send(test::responseHead("ICY 200 OK",
                        { std::string("icy-name: ") + name, std::string("icy-br:") + br,
                                "content-type: audio/mpeg" }));
                c.send(mp3);
                c.hold();
            };
        };
        server.route("/main", icy("Hauptsender", "128"));
        server.route("/test", icy("Testradio", "96"));
        // A plain HTTP 200 with no icy headers that sends only the first 20000 bytes and then
        // closes, so a player sees a stream that stops; the muting test relies on this end.
        server.route("/plain", [this](const auto &, auto &c) {
            c.send(test::responseHead("HTTP/1.0 200 OK", { "Content-Type: audio/mpeg" }));
            c.send(std::string_view(mp3).substr(0, 20000)); // about a second, then the end
        });
        // Accepts the request and never answers; it is used for connection timeouts and for
        // picture downloads that never finish.
        server.route("/hold", [](const auto &, auto &c) { c.hold(); });
        // The 600 ms delay lets tests act while a stream test is still running. No icy-name is
        // sent, so the found station's name stays empty.
        server.route("/late", [this](const auto &, auto &c) {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            c.send(test::responseHead("ICY 200 OK", { "content-type: audio/mpeg" }));
            c.send(mp3);
            c.hold();
        });
        // Form_Load is given bin and docs below the temporary root, and the fixture database is
        // written into bin.
        QDir(root.path()).mkpath(u"bin"_s);
        QDir(root.path()).mkpath(u"docs"_s);
        const QVariant null;
        // Record 1 is a catalogue station on /main, and 8001 is an own station on /test with the
        // bitrate stored as "064". 8002 and 8003 have no address, which makes them the free
        // own-station slots, taken lowest first.
        ASSERT_TRUE(writeFixtureDb(root.filePath(u"bin/listdefault.ksl"_s),
                { { 1, u"Katalog"_s, url("/main"), u"Rock,Pop"_s, u"128"_s, u"GER"_s, u"Berlin"_s,
                          u"Kommentar"_s, true, 4, 2, u"2026.03.04 05:06:07"_s, false, 40 },
                        { 8001, u"Mein Erster"_s, url("/test"), u"Jazz,,,"_s, u"064"_s, u"AUT"_s,
                                QString(), null, false, 0, 1, null, true },
                        { 8002, null, null, QString(), QString(), QString(), QString(), null,
                                false },
                        { 8003, null, null, QString(), QString(), QString(), QString(), null,
                                false } }));
        store = std::make_unique<QSettings>(root.filePath(u"s.conf"_s), QSettings::IniFormat);
        store->setValue(u"Allgemein/AktNr"_s, u"1"_s);
        settings = std::make_unique<UserSettings>(*store);
        // Every message box is recorded in messages instead of being shown. The answer is the next
        // queued value in answers, or kOk when none is queued, so tests queue kYes or kNo before
        // they trigger a question.
        MessageBox::setHandler([this](const MessageBox::Request &r) {
            messages << r;
            return answers.isEmpty() ? MessageBox::kOk : answers.takeFirst();
        });
        window = std::make_unique<frmZarAridu>(*settings);
        StartupEnvironment env { root.filePath(u"bin"_s), root.filePath(u"docs"_s), u"/usr/lib"_s,
            u"https://kestrune.example"_s };
        env.audioDevice = 0;
        // The 1500 ms network timeout makes failed tests of /hold and of the closed port finish
        // well inside the 5000 ms waits below.
        env.netTimeoutMs = 1500;
        env.listCheckDelayMs = -1;
        ASSERT_TRUE(window->Form_Load(env));
    }
    void TearDown() override
    {
        // The window is destroyed before the handler is cleared, so any message raised while it
        // shuts down still goes to the recording handler.
        window.reset();
        MessageBox::setHandler({});
    }
    QString url(const char *path) const { return QString::fromStdString(server.url(path)); }
    StationDatabase db() const { return StationDatabase(window->paths().DbPath); }
    // The dialog is created by the main window's button and found as its child; the result is null
    // if the click created none.
    frmAddSender *openAdd()
    {
        window->MyButton4()->click();
        return window->findChild<frmAddSender *>();
    }
    frmBearbeiten *openEdit(qint16 nr)
    {
        // The edit button edits the current record, so nr is loaded first.
        window->LoadStation(nr);
        window->MyButton5()->click();
        return window->findChild<frmBearbeiten *>();
    }
    bool mainPlaying() const
    {
        return audio::ChannelIsActive(window->player()->PlayChannel()) == audio::ACTIVE_PLAYING;
    }

    // Declared before server, so it is destroyed after the server whose handlers send it.
    std::string mp3;
    test::FixtureServer server;
    QTemporaryDir root;
    // settings is built from a reference to store; declaration order destroys settings first.
    std::unique_ptr<QSettings> store;
    std::unique_ptr<UserSettings> settings;
    std::unique_ptr<frmZarAridu> window;
    QList<MessageBox::Request> messages;
    QList<int> answers;
};

// Covers the whole add flow: an implausible address is refused, a tested address fills name and
// bitrate from the icy headers, and saving writes into 8002, the lowest empty slot.
TEST_F(OwnStationsTest, ATestedStationIsStoredInTheLowestFreeSlot)
{
    frmAddSender *add = openAdd();
    ASSERT_TRUE(add);
    EXPECT_TRUE(add->isModal());
    // 8001 is taken, so 8002 is the first free slot.
    EXPECT_EQ(add->lblFreierDatensatz()->text(), u"8002"_s);
    EXPECT_EQ(add->lblStatus()->text(), u"bereit..."_s);
    StationForm *f = add->form();

    f->txtSenderurl->setText(u"http://a.de"_s); // 11 characters
    add->btnTesten_Click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, u"Bitte geben Sie eine gültige Sender-URL ein."_s);
    // Without a successful test, saving only reports that the station is missing or untested.
    add->Command1_Click();
    EXPECT_EQ(messages.last().text, u"Der Sender ist nicht vorhanden bzw. wurde nicht getestet!"_s);

    f->txtSenderurl->setText(url("/test"));
    add->btnTesten_Click();
    // The test runs in the background, so the label reads "suchen..." right after the click and
    // changes only while waitFor pumps events.
    EXPECT_EQ(add->lblStatus()->text(), u"suchen..."_s);
    ASSERT_TRUE(waitFor([&] { return add->SenderGefunden(); }, 5000))
            << add->lblStatus()->text().toStdString();
    EXPECT_EQ(add->lblStatus()->text(), u"Sender gefunden"_s);
    EXPECT_EQ(add->lblStatus()->palette().color(QPalette::Window), QColor(0, 192, 0));
    EXPECT_EQ(f->txtSendername->text(), u"Testradio"_s) << "the server's name";
    // Taken from the icy-br header of /test.
    EXPECT_EQ(f->txtBitrate->text(), u"96"_s);
    EXPECT_EQ(audio::ChannelIsActive(window->tester()->testStream()), audio::ACTIVE_PLAYING);

    // cboGenre[2] and [3] stay empty, which gives the trailing ",," in the stored "Jazz,Blues,,".
    f->cboGenre[0]->setCurrentText(u"Jazz"_s);
    f->cboGenre[1]->setCurrentText(u"Blues"_s);
    f->cboLand->setCurrentText(u"SUI"_s);
    f->cboFavorit->setCurrentText(u"ja"_s);
    f->txtBewertung->setCurrentText(u"4"_s);
    messages.clear();
    add->Command1_Click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, u"Der Radiosender \"Testradio\" wurde erfolgreich hinzugefügt."_s);
    EXPECT_FALSE(add->isVisible());
    const Station s = *db().loadStation(8002);
    EXPECT_EQ(s.SenderName, u"Testradio"_s);
    EXPECT_EQ(s.SenderUrl, url("/test"));
    EXPECT_EQ(s.Genre, u"Jazz,Blues,,"_s);
    EXPECT_EQ(s.Bitrate, u"96"_s) << "stored as \"096\", loaded in display form";
    EXPECT_EQ(s.Land, u"SUI"_s);
    // Sprache is never set in the form and is read back as "?".
    EXPECT_EQ(s.Sprache, u"?"_s);
    EXPECT_EQ(s.bewertung, 4);
    EXPECT_TRUE(s.Favorit);
    EXPECT_FALSE(s.standard);
    EXPECT_GE(window->stationList()->model()->rowOfNr(8002), 0) << "the list shows it";
    // Closing deletes the dialog later. Flushing DeferredDelete runs its destructor, and the test
    // stream is freed there.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->tester()->testStream(), 0u) << "closing frees the test stream";

    add = openAdd();
    // With 8002 filled, 8003 is the next free slot.
    EXPECT_EQ(add->lblFreierDatensatz()->text(), u"8003"_s);
    add->close();
}

TEST_F(OwnStationsTest, FailedTestsAndTheChecksOfAdding)
{
    frmAddSender *add = openAdd();
    StationForm *f = add->form();
    // A closed port refuses at once, and /hold connects but never answers until the 1500 ms
    // timeout. Both must end in "Keine Verbindung!" on red with nothing found.
    for (const QString &address :
            { u"http://127.0.0.1:%1/"_s.arg(test::closedPort()), url("/hold") }) {
        f->txtSenderurl->setText(address);
        add->btnTesten_Click();
        ASSERT_TRUE(waitFor([&] { return add->lblStatus()->text() == u"Keine Verbindung!"; }, 5000))
                << address.toStdString() << ": " << add->lblStatus()->text().toStdString();
        EXPECT_EQ(add->lblStatus()->palette().color(QPalette::Window), QColor(255, 0, 0));
        EXPECT_FALSE(add->SenderGefunden());
    }

    f->txtSenderurl->setText(url("/late"));
    add->btnTesten_Click();
    // The 600 ms delay of /late keeps the worker busy right after the click.
    EXPECT_TRUE(window->tester()->workerRunning());
    EXPECT_FALSE(window->tester()->SenderTesten(url("/test"))) << "a test while a test runs";
    ASSERT_TRUE(waitFor([&] { return add->SenderGefunden(); }, 5000));
    EXPECT_TRUE(f->txtSendername->text().isEmpty()) << "no icy-name: the name stays empty";

    // Each row pairs invalid input with the one message saving must show. A one-digit bitrate is
    // refused first; with a valid bitrate, the one-letter name "N" is refused.
    const struct {
        const char *bitrate;
        const char *name;
        const char *message;
    } checks[] = {
        { "9", "Name", "Bitte eine gültige Bitrate eingeben, mindestens 2-stellig." },
        { "64", "N", "Bitte geben Sie den Sendernamen ein." },
    };
    for (const auto &c : checks) {
        f->txtBitrate->setText(QString::fromUtf8(c.bitrate));
        f->txtSendername->setText(QString::fromUtf8(c.name));
        messages.clear();
        add->Command1_Click();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].text, QString::fromUtf8(c.message));
    }
    // After both refusals, slot 8002 still has no address.
    EXPECT_TRUE(db().loadStation(8002)->SenderUrl.isEmpty()) << "nothing written";
    add->close();
}

TEST_F(OwnStationsTest, AnAddressChangedAfterItsTestNeedsANewTest)
{
    frmAddSender *add = openAdd();
    StationForm *f = add->form();
    f->txtSenderurl->setText(url("/test"));
    add->btnTesten_Click();
    ASSERT_TRUE(waitFor([&] { return add->SenderGefunden(); }, 5000));
    // Edited after the test, even back to what was tested: not tested any more.
    for (const QString &changed : { u"Quatsch http://"_s, url("/test") + u"x"_s, url("/test") }) {
        f->txtSenderurl->setText(changed);
        messages.clear();
        add->Command1_Click();
        ASSERT_EQ(messages.size(), 1) << changed.toStdString();
        EXPECT_EQ(messages[0].text, u"Der Sender ist nicht vorhanden bzw. wurde nicht getestet!"_s);
        EXPECT_TRUE(add->isVisible());
    }
    EXPECT_TRUE(db().loadStation(8002)->SenderUrl.isEmpty()) << "nothing written";
    // Editing the address also puts the status back to "bereit...".
    EXPECT_EQ(add->lblStatus()->text(), u"bereit..."_s);

    // Changed while the test runs: what it finds is not this address's stream.
    f->txtSenderurl->setText(url("/late"));
    add->btnTesten_Click();
    // The test of /late is still in its 600 ms delay when the address changes. The label later
    // reports a found station, but SenderGefunden stays false because the result belongs to the
    // old address.
    f->txtSenderurl->setText(u"Quatsch http://"_s);
    ASSERT_TRUE(waitFor([&] { return add->lblStatus()->text() == u"Sender gefunden"; }, 5000));
    EXPECT_FALSE(add->SenderGefunden());

    f->txtSenderurl->setText(url("/test"));
    add->btnTesten_Click();
    ASSERT_TRUE(waitFor([&] { return add->SenderGefunden(); }, 5000));
    messages.clear();
    add->Command1_Click();
    ASSERT_EQ(messages.size(), 1);
    // Saving stores the address that passed the test.
    EXPECT_EQ(db().loadStation(8002)->SenderUrl, url("/test")) << "the tested address";
}

TEST_F(OwnStationsTest, WithoutAFreeSlotNothingIsAdded)
{
    StationDatabase d = db();
    // Giving 8002 and 8003 an address leaves no free own-station slot.
    for (qint16 nr : { qint16(8002), qint16(8003) })
        ASSERT_TRUE(
                d.updateStation(nr, { { StationDatabase::Field::SenderUrl, u"http://voll/"_s } }));
    frmAddSender *add = openAdd();
    EXPECT_FALSE(add->freeSlot().has_value());
    StationForm *f = add->form();
    f->txtSenderurl->setText(url("/test"));
    add->btnTesten_Click();
    ASSERT_TRUE(waitFor([&] { return add->SenderGefunden(); }, 5000));
    messages.clear();
    add->Command1_Click();
    ASSERT_EQ(messages.size(), 1);
    // Only the start of the message is compared.
    EXPECT_TRUE(messages[0].text.startsWith(
            u"Es ist kein freier Platz für eigene Sender mehr vorhanden."_s));
    EXPECT_TRUE(add->isVisible());
    EXPECT_FALSE(d.loadStation(10000).has_value());
    add->close();
}

TEST_F(OwnStationsTest, TheTestMutesThePlayerAndLeavesTheMainWindowAlone)
{
    // Station 1 plays from /main, and its icy-name "Hauptsender" must reach lblName before the
    // test begins.
    window->LoadStation(1);
    window->MyButton2()->click();
    ASSERT_TRUE(waitFor([&] { return mainPlaying(); }, 5000));
    ASSERT_TRUE(waitFor([&] { return window->lblName()->text() == u"Hauptsender"_s; }, 3000));
    const audio::HSTREAM main = window->player()->PlayChannel();
    frmAddSender *add = openAdd();
    add->form()->txtSenderurl->setText(url("/plain")); // ends after about a second
    add->btnTesten_Click();
    float volume = -1;
    // The main channel is at volume 0 from the click onwards, before the test has found anything.
    ASSERT_TRUE(audio::ChannelGetAttribute(main, audio::ATTRIB_VOL, &volume));
    EXPECT_FLOAT_EQ(volume, 0.0f) << "muted while the test runs";
    ASSERT_TRUE(waitFor([&] { return add->SenderGefunden(); }, 5000));
    ASSERT_TRUE(audio::ChannelGetAttribute(main, audio::ATTRIB_VOL, &volume));
    EXPECT_FLOAT_EQ(volume, 0.0f) << "muted while the test stream plays";
    // /plain stops after 20000 bytes, so the test stream reaches ACTIVE_STOPPED inside the 6000 ms
    // wait.
    const audio::HSTREAM test = window->tester()->testStream();
    ASSERT_TRUE(
            waitFor([&] { return audio::ChannelIsActive(test) == audio::ACTIVE_STOPPED; }, 6000))
            << "the test stream ends";
    // Back as soon as the test stream is over, with the dialog still open.
    ASSERT_TRUE(waitFor(
            [&] {
                // The expected volume is the knob value over 100; for example, a knob at 80
                // expects 0.8 on the main channel.
                return audio::ChannelGetAttribute(main, audio::ATTRIB_VOL, &volume)
                        && volume == window->Knob2()->value() / 100.0f;
            },
            2000));
    EXPECT_TRUE(add->isVisible());
    // Gives any late effect of the test stream's end 200 ms to show before the main window is
    // checked.
    QTest::qWait(200);
    EXPECT_EQ(window->lblName()->text(), u"Hauptsender"_s) << "its end changes nothing here";
    EXPECT_TRUE(window->btnStop()->isVisibleTo(window.get()));
    EXPECT_TRUE(mainPlaying());
    add->close();
    ASSERT_TRUE(audio::ChannelGetAttribute(main, audio::ATTRIB_VOL, &volume));
    EXPECT_FLOAT_EQ(volume, window->Knob2()->value() / 100.0f) << "the knob's volume again";
}

TEST_F(OwnStationsTest, ClosingDuringATestFreesItsStream)
{
    frmAddSender *add = openAdd();
    add->form()->txtSenderurl->setText(url("/late"));
    add->btnTesten_Click();
    // Closed while /late is still in its delay. Once the worker has finished and another 100 ms
    // has passed, no test stream may remain.
    add->close();
    ASSERT_TRUE(waitFor([&] { return !window->tester()->workerRunning(); }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(window->tester()->testStream(), 0u);
}

// Catalogue station 1 may change only rating, favourite and comment: the name is disabled, the
// address and picture button are hidden, and deleting is disabled.
TEST_F(OwnStationsTest, ACatalogueStationChangesOnlyFavouriteRatingAndComment)
{
    frmBearbeiten *edit = openEdit(1);
    ASSERT_TRUE(edit);
    StationForm *f = edit->form();
    EXPECT_TRUE(edit->imgUser()->isVisibleTo(edit));
    EXPECT_FALSE(edit->imgAdmin()->isVisibleTo(edit));
    EXPECT_FALSE(f->txtSendername->isEnabled());
    EXPECT_FALSE(f->txtSenderurl->isVisibleTo(edit));
    EXPECT_FALSE(f->btnBild->isVisibleTo(edit));
    EXPECT_FALSE(edit->btnLoeschen()->isEnabled());
    EXPECT_TRUE(f->txtBeschreibung->isEnabled());
    EXPECT_EQ(f->cboGenre[0]->currentText(), u"Rock"_s);
    EXPECT_EQ(f->cboGenre[1]->currentText(), u"Pop"_s);
    // The stored yyyy.MM.dd form is shown as dd.MM.yyyy with the time unchanged.
    EXPECT_EQ(edit->txtZuletzt()->text(), u"04.03.2026 05:06:07"_s);
    EXPECT_EQ(edit->txtAbsenkung()->text(), u"40"_s);
    EXPECT_EQ(edit->txtCounter()->text(), u"4"_s);

    // A rating that is not a whole number gives one message and leaves the stored rating at 2.
    f->txtBewertung->setCurrentText(u"viel"_s);
    edit->Command1_Click();
    ASSERT_EQ(messages.size(), 1) << "a rating that is no whole number";
    EXPECT_EQ(db().loadStation(1)->bewertung, 2);

    f->txtBewertung->setCurrentText(u"5"_s);
    f->cboFavorit->setCurrentText(u"ja"_s);
    f->txtBeschreibung->setText(u"Neu kommentiert"_s);
    edit->Command1_Click();
    EXPECT_FALSE(edit->isVisible());
    const Station s = *db().loadStation(1);
    EXPECT_EQ(s.bewertung, 5);
    EXPECT_TRUE(s.Favorit);
    EXPECT_EQ(s.beschreibung, u"Neu kommentiert"_s);
    // The fixture's "Rock,Pop" is written back padded to four genre fields.
    EXPECT_EQ(s.Genre, u"Rock,Pop,,"_s);
    EXPECT_EQ(s.SenderName, u"Katalog"_s) << "written back as loaded";
    EXPECT_EQ(window->station().bewertung, 5) << "the current record follows";
    const StationListModel *m = window->stationList()->model();
    // Saving updates both the window's current record and the list model's entry.
    EXPECT_EQ(m->station(m->rowOfNr(1)).bewertung, 5) << "the list's entry is refreshed";
}

TEST_F(OwnStationsTest, AnOwnStationIsEditedAndDeleted)
{
    frmBearbeiten *edit = openEdit(8001);
    StationForm *f = edit->form();
    EXPECT_TRUE(edit->imgAdmin()->isVisibleTo(edit));
    EXPECT_TRUE(f->txtSenderurl->isVisibleTo(edit));
    EXPECT_TRUE(edit->btnLoeschen()->isEnabled());
    // The stored "064" is shown without the leading zero.
    EXPECT_EQ(f->txtBitrate->text(), u"64"_s);
    EXPECT_EQ(f->cboLand->currentText(), u"AUT"_s);
    f->txtSendername->setText(u"Umbenannt"_s);
    // The edit dialog saves a changed address without a stream test.
    f->txtSenderurl->setText(u"http://neu.example/stream"_s);
    edit->Command1_Click();
    const Station saved = *db().loadStation(8001);
    EXPECT_EQ(saved.SenderName, u"Umbenannt"_s);
    EXPECT_EQ(saved.SenderUrl, u"http://neu.example/stream"_s);
    EXPECT_EQ(saved.Bitrate, u"64"_s) << "written as \"064\" again";
    const StationListModel *m = window->stationList()->model();
    EXPECT_EQ(m->station(m->rowOfNr(8001)).sendername, u"Umbenannt"_s);

    // The first dialog is deleted before the next is opened, so findChild finds the new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    edit = openEdit(8001);
    // A kNo answer leaves the dialog open and the record unchanged; the kYes below empties the
    // record.
    answers << MessageBox::kNo;
    edit->btnLoeschen_Click();
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(db().loadStation(8001)->SenderName, u"Umbenannt"_s);
    answers << MessageBox::kYes;
    edit->btnLoeschen_Click();
    EXPECT_FALSE(edit->isVisible());
    EXPECT_EQ(messages.last().text, u"Diesen eigenen Radiosender wirklich endgültig löschen?"_s);
    const Station empty = *db().loadStation(8001);
    EXPECT_TRUE(empty.SenderUrl.isEmpty());
    EXPECT_TRUE(empty.SenderName.isEmpty());
    // The emptied record reads back with Absenkung 50, rating 0 and both flags false.
    EXPECT_FLOAT_EQ(empty.Absenkung, 50.0f);
    EXPECT_EQ(empty.bewertung, 0);
    EXPECT_FALSE(empty.Favorit);
    EXPECT_FALSE(empty.standard);
    EXPECT_LT(m->rowOfNr(8001), 0) << "the list no longer shows it";
    frmAddSender *add = openAdd();
    // The emptied 8001 is now lower than 8002, so it is offered first.
    EXPECT_EQ(add->lblFreierDatensatz()->text(), u"8001"_s) << "the emptied slot comes first";
    add->close();
}

TEST_F(OwnStationsTest, PictureButtonsCheckWhatTheyAreGiven)
{
    frmBearbeiten *edit = openEdit(8001);
    StationForm *f = edit->form();
    // "a.png" is neither an absolute path nor a URL, so the picture check refuses it.
    f->txtSenderBild->setText(u"a.png"_s);
    f->btnPictureGo->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(
            messages[0].text, u"Bitte geben Sie einen gültigen Pfad bzw. eine gültige URL zur Bilddatei ein."_s);
    // The path has a valid form but no file, which gives a different message and title.
    f->txtSenderBild->setText(u"/nirgends/logo.png"_s);
    f->btnPictureGo->click();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[1].text, u"Datei nicht vorhanden/verfügbar"_s);
    EXPECT_EQ(messages[1].title, u"Fehler beim Einlesen der Bilddatei!"_s);

    QImage green(30, 30, QImage::Format_RGB32);
    green.fill(Qt::green);
    const QString file = root.filePath(u"logo.png"_s);
    ASSERT_TRUE(green.save(file));
    // The chooser hook returns the saved file without a dialog. It is reset at once so that later
    // tests are not affected.
    StationForm::setFileChooser([&] { return file; });
    f->btnBild->click();
    StationForm::setFileChooser({});
    EXPECT_EQ(f->txtSenderBild->text(), file);
    EXPECT_EQ(messages.size(), 2) << "a readable picture: no message";
    const QImage shown = f->Image1->pixmap().toImage();
    // A green centre pixel shows that the file was loaded into Image1.
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::green));
    edit->close();
}

TEST_F(OwnStationsTest, APictureServerThatNeverAnswersHoldsNoDialog)
{
    // The picture address points at /hold, so its download never completes.
    ASSERT_TRUE(db().updateStation(8001, { { StationDatabase::Field::SenderBild, url("/hold") } }));
    // Sender-Eigenschaften: the dialog is there at once, with the program's picture.
    frmBearbeiten *edit = openEdit(8001);
    ASSERT_TRUE(edit);
    StationForm *f = edit->form();
    EXPECT_TRUE(edit->isVisible());
    EXPECT_TRUE(f->pictureLoading());
    // Waits until the server has received exactly one picture request.
    ASSERT_TRUE(waitFor([&] { return server.hits("/hold") == 1; }, 5000));
    QTest::keyClicks(f->txtBeschreibung, u"geht"_s);
    EXPECT_EQ(f->txtBeschreibung->text(), u"geht"_s) << "input goes on";
    f->btnPictureGo->click(); // Prüfen: asks again, in the background as well
    EXPECT_TRUE(f->pictureLoading());
    EXPECT_TRUE(messages.isEmpty());
    // The QPointer becomes null once the dialog is deleted, which shows that closing with a
    // pending download still destroys it.
    QPointer<frmBearbeiten> gone(edit);
    edit->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(gone) << "closed, and its downloads ended";

    // The add dialog: Prüfen, then Testen, while the picture server holds on.
    frmAddSender *add = openAdd();
    f = add->form();
    f->txtSenderBild->setText(url("/hold"));
    f->btnPictureGo->click();
    EXPECT_TRUE(f->pictureLoading());
    f->txtSenderurl->setText(url("/test"));
    add->btnTesten_Click();
    ASSERT_TRUE(waitFor([&] { return add->SenderGefunden(); }, 5000));
    EXPECT_TRUE(f->pictureLoading());
    QPointer<frmAddSender> addGone(add);
    // Found by object name; it is the dialog's cancel button.
    add->findChild<QPushButton *>(u"MyButton1"_s)->click(); // Abbrechen
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The check passes whether the dialog has been deleted or only hidden.
    EXPECT_FALSE(addGone && addGone->isVisible());
    EXPECT_TRUE(messages.isEmpty());
}

TEST(OwnStationRules, GenreTextBitrateAndLastPlayed)
{
    // Bitrates are padded to three digits: "64" is stored as "064", while "128" and "1000" stay as
    // they are.
    EXPECT_EQ(StationForm::storedBitrate(u"64"_s), u"064"_s);
    EXPECT_EQ(StationForm::storedBitrate(u"128"_s), u"128"_s);
    EXPECT_EQ(StationForm::storedBitrate(u"1000"_s), u"1000"_s);
    EXPECT_EQ(frmBearbeiten::zuletztForDisplay(u"2026.12.04 21:40:20"_s), u"04.12.2026 21:40:20"_s);
    // An empty value stays empty.
    EXPECT_EQ(frmBearbeiten::zuletztForDisplay(QString()), QString());
    const std::pair<QString, bool> urls[] = {
        { u"http://a.de/"_s, true }, // 12 characters
        { u"http://a.de"_s, false },
        { u"HTTPS://radio.example:8000/live?x=1"_s, true },
        { u"radio:https://x"_s, false }, // an address inside other text is none
        { u"Quatsch http://"_s, false },
        { u"http:///stream.mp3"_s, false }, // no host
        { u"https://"_s + QString(10, u'/'), false },
        { u" http://radio.example/"_s, false },
        { u"ftp://radio.example/"_s, false },
    };
    for (const auto &[url, valid] : urls)
        EXPECT_EQ(frmAddSender::isPlausibleUrl(url), valid) << url.toStdString();
}

} // namespace

TEST_F(OwnStationsTest, AfterAddingAndDeletingTheListShowsWhatTheSelectorSays)
{
    QComboBox *filter = window->cboFiltern();
    // The filter's line edit gets a focus-in event before the choice is made.
    QFocusEvent focus(QEvent::FocusIn, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(filter->lineEdit(), &focus);
    filter->setCurrentIndex(filter->findText(u"Eigene Sender"_s));
    const StationListModel *m = window->stationList()->model();
    // Only 8001 is an own station with an address.
    ASSERT_EQ(m->rowCount(), 1);

    // A second own station while own stations are listed: both are listed.
    frmAddSender *add = openAdd();
    add->form()->txtSenderurl->setText(url("/test"));
    add->btnTesten_Click();
    ASSERT_TRUE(waitFor([&] { return add->SenderGefunden(); }, 5000));
    add->Command1_Click();
    // After the add, the list is rebuilt under the same filter and now shows 8001 and 8002.
    EXPECT_EQ(m->rowCount(), 2);
    EXPECT_GE(m->rowOfNr(8002), 0);
    EXPECT_EQ(window->txtCount()->text(), u"2 Sender"_s);
    EXPECT_EQ(filter->currentText(), u"Eigene Sender"_s);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Deleting both: the list is empty under the same choice, not the whole catalogue.
    for (const qint16 nr : { qint16(8001), qint16(8002) }) {
        frmBearbeiten *edit = openEdit(nr);
        ASSERT_TRUE(edit);
        answers << MessageBox::kYes;
        edit->btnLoeschen_Click();
        // Each edit dialog is deleted before the next one is opened, so findChild never returns
        // the old one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The filter keeps "Eigene Sender" and shows no rows, rather than falling back to the full
    // list.
    EXPECT_EQ(m->rowCount(), 0);
    EXPECT_EQ(window->txtCount()->text(), u"0 Sender"_s);
    EXPECT_EQ(filter->currentText(), u"Eigene Sender"_s);
}
