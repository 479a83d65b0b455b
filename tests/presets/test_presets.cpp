// The six preset buttons through the real main window (offscreen): loading them at
// start, storing the current station on one, and starting a stored station from a
// stream server of our own (the engine's silent output: nothing needs to be heard).
#include "../audio/FixtureServer.h"
#include "../audio/TestMedia.h"
#include "../ui/MainWindowFixture.h"
#include "Audio.h"
#include "Knob.h"
#include "PlayCounter.h"
#include "Player.h"
#include "PresetButtons.h"
#include "StationDatabase.h"
#include "StationDetails.h"
#include "StationListController.h"
#include "StationListModel.h"
#include "frmFestsender.h"
#include "frmStatus.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

// Opens a separate connection under a unique name so it never collides with the program's own
// connections, runs one statement, and fails the test with the driver's error text. The inner
// braces end the database handle and query before removeDatabase, which Qt expects to be called
// only once no handle to the connection is left.
void sql(const QString &path, const QString &statement)
{
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(statement)) << q.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase(name);
}

// Runs every test on the real main window provided by MainWindowFixture, over that fixture's
// database and settings.
class PresetTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // The status window closes after 50 ms during these tests; TearDown puts back the default
        // kCloseAfterMs before the base fixture tears down.
        frmStatus::setCloseInterval(50);
    }
    void TearDown() override
    {
        frmStatus::setCloseInterval(frmStatus::kCloseAfterMs);
        MainWindowFixture::TearDown();
    }

    // The next run of the program, over the same database and settings.
    void restart()
    {
        // The old window is destroyed before the new one is built, so only one window works on the
        // database at a time, and Form_Load reads the presets from it again.
        window.reset();
        window = std::make_unique<frmZarAridu>(*settings);
        ASSERT_TRUE(window->Form_Load(env));
        window->player()->setProxy(true, {});
    }
    // Each call opens a new StationDatabase on the fixture's file, so every read sees what the
    // window has written so far.
    StationDatabase db() const { return StationDatabase(dbPath()); }

    // assignWindow gives the open preset window, and null once it has closed, as the cancel and
    // save checks rely on.
    frmFestsender *openAssignWindow()
    {
        window->btnFestsender()->click();
        return window->presets()->assignWindow();
    }
    // Slots count from 1 and rows from 0; the click goes to the centre of the row's rectangle in
    // the viewport, as a user's click would.
    static void clickSlot(frmFestsender *w, int slot)
    {
        QTreeWidget *list = w->lstvFestsender();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                list->visualItemRect(list->topLevelItem(slot - 1)).center());
    }
    // Delivers pending deferred deletions, so a window closed by a click is really gone before
    // assignWindow is checked again.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // Collects the checked state of buttons 1 to 6, used to see which preset button stays latched.
    QList<bool> down() const
    {
        QList<bool> d;
        for (int k = 1; k <= 6; ++k)
            d << window->btnMemo(k)->isChecked();
        return d;
    }
    // Returns -1 when no row is selected, otherwise the station number of the first selected row.
    int selectedNr() const
    {
        const QModelIndexList rows = window->ListView1()->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : window->stationList()->model()->station(rows.first().row()).nr;
    }
    // Polls every 10 ms while processing events, and returns the condition's value at the end, so
    // a timeout gives false.
    bool waitFor(const std::function<bool()> &done, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QTest::qWait(10);
        return done();
    }
    bool playing() const
    {
        return audio::ChannelIsActive(window->player()->PlayChannel()) == audio::ACTIVE_PLAYING;
    }
};

TEST_F(PresetTest, StoredPresetsAreOnTheButtonsAfterStart)
{
    for (int k = 1; k <= 6; ++k) {
        EXPECT_FALSE(window->btnMemo(k)->isEnabled()) << "a fresh list has no presets";
        EXPECT_EQ(window->btnMemo(k)->toolTip(), u"Festsender"_s);
    }
    EXPECT_TRUE(window->btnFestsender()->isEnabled());
    // writePreset counts from 0, so index 0 fills button 1 and index 4 fills button 5, as the tags
    // table below shows.
    ASSERT_TRUE(db().writePreset(0, qint16(2), u"apfel radio"_s));
    ASSERT_TRUE(db().writePreset(4, qint16(8001), u"Mein Sender"_s));
    // An empty text is as free as Null, whatever name stands beside it.
    sql(dbPath(), u"UPDATE einstellungen SET M3 = '', M3name = 'Alt'"_s);
    restart();

    // A button's tag is the stored station number as text, and empty for a free slot.
    const QString tags[6] = { u"2"_s, {}, {}, {}, u"8001"_s, {} };
    const QString tips[6] = { u"apfel radio"_s, u"Festsender"_s, u"Festsender"_s, u"Festsender"_s,
        u"Mein Sender"_s, u"Festsender"_s };
    for (int k = 1; k <= 6; ++k) {
        EXPECT_EQ(window->presets()->tag(k), tags[k - 1]) << k;
        EXPECT_EQ(window->btnMemo(k)->toolTip(), tips[k - 1]) << k;
        // A button is enabled exactly when its slot holds a station.
        EXPECT_EQ(window->btnMemo(k)->isEnabled(), !tags[k - 1].isEmpty()) << k;
    }

    frmFestsender *w = openAssignWindow();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isModal());
    EXPECT_EQ(w->windowTitle(), u"Radiosender als Festsender festlegen"_s);
    EXPECT_EQ(w->Label1()->text(),
            u"Bitte wählen Sie für diesen Radiosender den gewünschten Festsender-Button aus."_s);
    EXPECT_EQ(w->txtSendername()->text(), u"Äther FM"_s) << "the current station";
    EXPECT_TRUE(w->txtSendername()->isReadOnly());
    QTreeWidget *list = w->lstvFestsender();
    EXPECT_EQ(list->headerItem()->text(0), u"Button-Nr."_s);
    EXPECT_EQ(list->headerItem()->text(1), u"Sender-Name"_s);
    ASSERT_EQ(list->topLevelItemCount(), 6);
    for (int k = 1; k <= 6; ++k) {
        EXPECT_EQ(list->topLevelItem(k - 1)->text(0), QString::number(k));
        // Free slots show an empty name in the list instead of the buttons' default "Festsender"
        // tooltip.
        EXPECT_EQ(list->topLevelItem(k - 1)->text(1),
                tips[k - 1] == u"Festsender" ? QString() : tips[k - 1]);
    }
    EXPECT_TRUE(list->selectedItems().isEmpty()) << "no slot is chosen at first";
    // selectedSlot 0 means no slot chosen yet.
    EXPECT_EQ(w->selectedSlot(), 0);
    EXPECT_EQ(w->Command1()->text(), u"Speichern"_s);
    EXPECT_EQ(w->Command1()->toolTip(), u"Eigenschaften speichern"_s);
    EXPECT_EQ(w->MyButton1()->text(), u"Abbrechen"_s);
    clickSlot(w, 2);
    w->MyButton1()->click();
    settle();
    EXPECT_FALSE(window->presets()->assignWindow());
    EXPECT_FALSE(window->btnMemo(2)->isEnabled()) << "cancel changes nothing";
    // assigned and the M and Mname arrays count from 0, so index 1 is slot 2.
    EXPECT_FALSE(db().readSettings()->assigned[1]);
}

TEST_F(PresetTest, StoringAsksOnlyForATakenSlotAndWritesFirst)
{
    window->LoadStation(3); // Zebra
    frmFestsender *w = openAssignWindow();
    // Saving with no slot chosen only shows a hint and keeps the window open.
    w->Command1()->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text,
            u"Bitte wählen Sie einen Festsender-Button aus oder klicken Sie auf Abbrechen."_s);
    EXPECT_EQ(messages[0].buttons, 64);
    EXPECT_EQ(messages[0].title, u"Info"_s);
    ASSERT_TRUE(window->presets()->assignWindow()) << "the window stays open";

    messages.clear();
    clickSlot(w, 2);
    EXPECT_EQ(w->selectedSlot(), 2);
    w->Command1()->click();
    settle();
    EXPECT_TRUE(messages.isEmpty()) << "a free slot needs no question";
    EXPECT_FALSE(window->presets()->assignWindow());
    // The new tag is station 3's number, and the database write is checked below as well.
    EXPECT_EQ(window->presets()->tag(2), u"3"_s);
    EXPECT_EQ(window->btnMemo(2)->toolTip(), u"Zebra"_s);
    EXPECT_TRUE(window->btnMemo(2)->isEnabled());
    ASSERT_TRUE(frmStatus::current());
    EXPECT_EQ(frmStatus::current()->text(), u"\nRadiosender zum Festsender 2 hinzugefügt"_s);
    std::optional<SettingsRow> stored = db().readSettings();
    EXPECT_EQ(stored->M[1], 3);
    EXPECT_EQ(stored->Mname[1], u"Zebra"_s);

    // A taken slot: No keeps everything, Yes overwrites.
    window->LoadStation(4); // Öl 1
    w = openAssignWindow();
    clickSlot(w, 2);
    // answers supplies the reply to the next message box, here No to the overwrite question.
    answers = { MessageBox::kNo };
    w->Command1()->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text,
            u"Der Festsender-Button ist bereits belegt, soll dieser trotzdem verwendet werden?"_s);
    EXPECT_EQ(messages[0].buttons, 36);
    EXPECT_EQ(messages[0].title, u"Info"_s);
    EXPECT_TRUE(window->presets()->assignWindow());
    EXPECT_EQ(window->presets()->tag(2), u"3"_s);
    EXPECT_EQ(db().readSettings()->M[1], 3);
    answers = { MessageBox::kYes };
    w->Command1()->click();
    settle();
    // The list of messages was not cleared, so the second question is the second entry.
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(window->presets()->tag(2), u"4"_s);
    EXPECT_EQ(window->btnMemo(2)->toolTip(), u"Öl 1"_s);

    // A write that fails changes no button, says so, and the window stays.
    sql(dbPath(),
            u"CREATE TRIGGER kaputt BEFORE UPDATE ON einstellungen "
            "BEGIN SELECT RAISE(ABORT, 'kaputt'); END"_s);
    // The trigger makes every UPDATE of einstellungen abort, so the next save fails at the
    // database.
    messages.clear();
    w = openAssignWindow();
    clickSlot(w, 6);
    w->Command1()->click();
    settle();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text,
            u"Der Festsender konnte nicht gespeichert werden: Die Senderliste ist nicht "
            "beschreibbar."_s);
    EXPECT_EQ(messages[0].title, u"Fehler!"_s);
    EXPECT_TRUE(window->presets()->assignWindow());
    // After the failed write, slot 6 keeps no station and its button stays disabled.
    EXPECT_FALSE(window->btnMemo(6)->isEnabled());
    EXPECT_TRUE(window->presets()->tag(6).isEmpty());
    w->MyButton1()->click();
    settle();
    // The trigger is removed before the restart so the later loading reads the table normally.
    sql(dbPath(), u"DROP TRIGGER kaputt"_s);

    restart();
    EXPECT_EQ(window->presets()->tag(2), u"4"_s) << "presets survive a restart";
    EXPECT_EQ(window->btnMemo(2)->toolTip(), u"Öl 1"_s);
}

TEST_F(PresetTest, PresetClickPlaysItsStationAndLatchesAlone)
{
    const std::string mp3 = test::toneMp3(440, 20);
    test::FixtureServer server;
    // The server answers with an ICY head naming the station, sends the tone, and holds the
    // connection open so the stream does not end during the test.
    server.route("/mp3", [&mp3](const auto &, auto &c) {
        c.send(test::responseHead(
                "ICY 200 OK", { "icy-name: Lokalradio", "content-type: audio/mpeg" }));
        c.send(mp3);
        c.hold();
    });
    using Fd = StationDatabase::Field;
    // Station 2 now points at the local server and gets an attenuation of 30.
    ASSERT_TRUE(db().updateStation(2,
            { { Fd::SenderUrl, QString::fromStdString(server.url("/mp3")) },
                    { Fd::Absenkung, 30 } }));
    // Index 1 is button 2 and index 4 is button 5, both for station 2; index 5 is button 6.
    ASSERT_TRUE(db().writePreset(1, qint16(2), u"apfel radio"_s));
    ASSERT_TRUE(db().writePreset(4, qint16(2), u"apfel radio"_s)); // the same station twice
    ASSERT_TRUE(db().writePreset(5, qint16(8001), u"Mein Sender"_s));
    ASSERT_TRUE(db().updateStation(8001, { { Fd::SenderUrl, QString() } })); // deleted since
    restart();

    // A preset whose station is gone: told, and nothing else happens.
    window->btnMemo(6)->click();
    // Only a status text appears: no channel is opened, no connection starts, the current station
    // stays 1 and no button latches.
    ASSERT_TRUE(frmStatus::current());
    EXPECT_EQ(frmStatus::current()->text(),
            u"\nDer Sender von Festsender 6 steht nicht mehr in der Senderliste."_s);
    EXPECT_EQ(window->player()->PlayChannel(), 0u);
    EXPECT_FALSE(window->player()->isConnecting());
    EXPECT_EQ(window->AktNr(), 1);
    EXPECT_EQ(down(), QList<bool>(6, false));

    window->btnMemo(2)->click();
    // Only the clicked button latches.
    EXPECT_EQ(down(), QList<bool>({ false, true, false, false, false, false }));
    EXPECT_EQ(window->Knob2()->value(), 30) << "the station's attenuation";
    EXPECT_EQ(window->AktNr(), 2);
    EXPECT_EQ(window->station().Nr, 2) << "the station is loaded";
    EXPECT_EQ(selectedNr(), 2) << "and selected in the list";
    EXPECT_EQ(window->lblOrt()->text(), u"Wien"_s);
    EXPECT_EQ(window->btnWebTag(), u"https://example.org/"_s);
    EXPECT_EQ(window->details()->flagIndexShown(), 2) << "AUT";
    EXPECT_TRUE(window->playCounter()->isActive()) << "the play is being counted";
    EXPECT_TRUE(window->Command1()->isEnabled()) << "the booster";
    EXPECT_TRUE(window->btnStop()->isVisibleTo(window.get()));
    ASSERT_TRUE(waitFor([&] { return playing(); }, 8000));
    float volume = 0;
    ASSERT_TRUE(audio::ChannelGetAttribute(
            window->player()->PlayChannel(), audio::ATTRIB_VOL, &volume));
    // The channel volume is the station's attenuation of 30 read as a fraction, 0.30.
    EXPECT_FLOAT_EQ(volume, 0.30f);
    // The name shown is taken from the stream's icy-name header.
    EXPECT_EQ(window->lblName()->text(), u"Lokalradio"_s);

    window->btnMemo(5)->click();
    // Button 5 holds the same station as button 2, yet only the clicked button stays down.
    EXPECT_EQ(down(), QList<bool>({ false, false, false, false, true, false }));
    ASSERT_TRUE(waitFor([&] { return playing() && !window->player()->isConnecting(); }, 8000));
    window->MyButton2()->click(); // a play from the list
    // Starting a play from the list unlatches every preset button.
    EXPECT_EQ(down(), QList<bool>(6, false));
    ASSERT_TRUE(waitFor([&] { return playing() && !window->player()->isConnecting(); }, 8000));
    EXPECT_TRUE(messages.isEmpty());
}

} // namespace
