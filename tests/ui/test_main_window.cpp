/*
 * These tests drive the main window through a shared fixture and check filtering, sorting, search,
 * selection, favourites, writes under a foreign lock, the hover and detail panels, the window
 * shape, fault reports, the clock and the window menu. choose() sets a selector and listed()
 * returns the station numbers in list order. The fixture records message boxes in messages,
 * replies from the answers queue, and records URLs the program opens. Several tests change
 * process-wide settings (status close interval, proxy, default locale, address dialog handler),
 * and most of them restore those settings at the end.
 */
#include "MainWindowFixture.h"

#include "../audio/FixtureServer.h"
#include "EmailAddressDialog.h"
#include "HoverPanel.h"
#include "Knob.h"
#include "NetProxy.h"
#include "PlayCounter.h"
#include "StationDatabase.h"
#include "StationDetails.h"
#include "StationListController.h"
#include "StationListModel.h"
#include "StationPicture.h"
#include "StationPictureLoader.h"
#include "VolumeControl.h"
#include "WindowShape.h"
#include "frmBilder.h"
#include "frmStatus.h"

#include <QAction>
#include <QBuffer>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QUrlQuery>
#include <thread>

namespace {

// Adds helpers on top of the fixture: reading the selection, locating a row on screen, and sending
// keys and focus straight to a widget without showing the window.
class MainWindowTest : public MainWindowFixture {
protected:
    // Maps the first selected view row back through the controller's model, so the number follows
    // the current filter and order; returns -1 when no row is selected.
    int selectedNr() const
    {
        const QModelIndexList rows = window->ListView1()->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : window->stationList()->model()->station(rows.first().row()).nr;
    }
    // These are the controls that can carry the green highlight; the tests walk them to check that
    // only the chosen control is highlighted.
    QList<QWidget *> selectors() const
    {
        return { window->cboFiltern(), window->cboGenre(), window->cboLand(),
            window->cboSortieren(), window->txtSuche() };
    }
    // The station must be listed. rowOfNr finds its model row, and visualRect of the SenderName
    // cell gives a viewport rectangle whose centre a mouse event can hit.
    QPoint rowCentre(int nr) const
    {
        const int row = window->stationList()->model()->rowOfNr(qint16(nr));
        return window->ListView1()
                ->visualRect(window->stationList()->model()->index(row, StationListModel::SenderName))
                .center();
    }
    // Types text key by key, as a keyboard would (also characters without a key code).
    static void type(QWidget *w, const QString &text)
    {
        for (const QChar ch : text) {
            // The key code is the upper-cased character's Unicode value, while the event text
            // keeps the original character, so "ü" is inserted as typed.
            const int key = ch.toUpper().unicode();
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(w, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(w, &release);
        }
    }
    // Sends FocusIn directly instead of calling setFocus, so the window's entry handler runs even
    // when the window is hidden or inactive.
    void enter(QWidget *w)
    {
        QFocusEvent focus(QEvent::FocusIn, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(w, &focus);
    }
};

// Station numbers of the whole fixture catalogue in the order shown after start; several cases
// compare against this list.
const QList<int> kFull = { 2, 7, 1, 8001, 4, 3 };

TEST_F(MainWindowTest, StartShowsTheWholeCatalogueWithTheLastStationSelected)
{
    EXPECT_EQ(listed(), kFull);
    EXPECT_EQ(window->txtCount()->text(), QStringLiteral("6 Sender"));
    // Station 1 is both the selected row and the loaded station, and its name and web address fill
    // the window.
    EXPECT_EQ(selectedNr(), 1);
    EXPECT_EQ(window->station().SenderName, QStringLiteral("Äther FM"));
    EXPECT_EQ(window->btnWebTag(), QStringLiteral("https://example.org/"));
    EXPECT_EQ(window->ActiveFilterControl(), QStringLiteral("sortieren"));
    for (QWidget *w : selectors())
        EXPECT_FALSE(StationListController::isHighlighted(w)) << w->objectName().toStdString();
    EXPECT_EQ(window->cboLand()->currentText(), QStringLiteral("Land"));
    // The first entry is the neutral title and the rest are the catalogue's country codes in
    // sorted order.
    EXPECT_EQ(window->cboLand()->count(), 17);
    EXPECT_EQ(window->cboLand()->itemText(0), QStringLiteral("Land")) << "the neutral entry first";
    EXPECT_EQ(window->cboLand()->itemText(1), QStringLiteral("AUT")) << "then the codes, sorted";
    EXPECT_FALSE(window->Image1()->pixmap().isNull()) << "icon.png as the first picture";
}

// Table-driven: each case picks one entry in one box and states the rows, count text, box text,
// highlight and selection it expects.
TEST_F(MainWindowTest, EachSelectorFillsColoursAndSelectsAsDescribed)
{
    struct Case {
        const char *what;
        QComboBox *box;
        QString choice;
        QList<int> rows;
        QString textAfter; // the selector's text after the handler
        bool green;
        int selected; // -1: nothing selected
    };
    // The neutral choices ("Alle" or the box's own title) bring the title back and leave the box
    // grey. Being listed does not mean station 1 gets selected: sort Bewertung lists it but
    // selects nothing.
    const QList<Case> cases = {
        { "Favoriten", window->cboFiltern(), QStringLiteral("Favoriten"), { 1, 3 },
                QStringLiteral("Favoriten"), true, 1 },
        { "Bitrate > 191", window->cboFiltern(), QStringLiteral("Bitrate > 191"), { 3 },
                QStringLiteral("Bitrate > 191"), true, -1 },
        { "Eigene Sender", window->cboFiltern(), QStringLiteral("Eigene Sender"), { 8001 },
                QStringLiteral("Eigene Sender"), true, -1 },
        { "Filter Alle", window->cboFiltern(), QStringLiteral("Alle"), kFull,
                QStringLiteral("Filtern"), false, -1 },
        { "genre Rock", window->cboGenre(), QStringLiteral("Rock"), { 1, 3 },
                QStringLiteral("Rock"), true, -1 },
        { "genre Tango", window->cboGenre(), QStringLiteral("Tango"), {}, QStringLiteral("Tango"),
                true, -1 },
        { "genre Alle", window->cboGenre(), QStringLiteral("Alle"), kFull, QStringLiteral("Genre"),
                false, 1 },
        { "land AUT", window->cboLand(), QStringLiteral("AUT"), { 2 }, QStringLiteral("AUT"), true,
                -1 },
        { "land Land", window->cboLand(), QStringLiteral("Land"), kFull, QStringLiteral("Land"),
                false, 1 },
        { "sort Bewertung", window->cboSortieren(), QStringLiteral("Bewertung"),
                { 2, 7, 1, 8001, 3, 4 }, QStringLiteral("Bewertung"), true, -1 },
        { "sort Abspieldatum", window->cboSortieren(), QStringLiteral("Abspieldatum"),
                { 1, 7, 2, 3, 8001, 4 }, QStringLiteral("Abspieldatum"), true, -1 },
        { "sort Sendername", window->cboSortieren(), QStringLiteral("Sendername"), kFull,
                QStringLiteral("Sendername"), true, 1 },
    };
    // All cases run one after another on the same window, so each starts from the previous case's
    // state; that makes the reset checks below meaningful.
    for (const Case &c : cases) {
        // Writing "xy" just before each choice shows that the handler clears the search box rather
        // than finding it already empty.
        window->txtSuche()->setText(QStringLiteral("xy")); // must be emptied by every choice
        choose(c.box, c.choice);
        EXPECT_EQ(listed(), c.rows) << c.what;
        EXPECT_EQ(window->txtCount()->text(),
                QString::number(c.rows.size()) + QStringLiteral(" Sender"))
                << c.what;
        EXPECT_EQ(c.box->currentText(), c.textAfter) << c.what;
        EXPECT_EQ(selectedNr(), c.selected) << c.what;
        for (QWidget *w : selectors())
            EXPECT_EQ(StationListController::isHighlighted(w), w == c.box && c.green)
                    << c.what << ": " << w->objectName().toStdString();
        EXPECT_TRUE(window->txtSuche()->text().isEmpty()) << c.what;
        // Every box except the chosen one must show its neutral title, so any choice resets the
        // other selectors.
        const QList<std::pair<QComboBox *, QString>> neutral = {
            { window->cboFiltern(), QStringLiteral("Filtern") },
            { window->cboGenre(), QStringLiteral("Genre") },
            { window->cboLand(), QStringLiteral("Land") },
            { window->cboSortieren(), QStringLiteral("Sortieren") }
        };
        for (const auto &[box, text] : neutral) {
            if (box != c.box) {
                EXPECT_EQ(box->currentText(), text) << c.what;
            }
        }
    }
}

TEST_F(MainWindowTest, SortierenItselfOnlyResetsTheOthers)
{
    choose(window->cboGenre(), QStringLiteral("Rock"));
    ASSERT_EQ(listed(), QList<int>({ 1, 3 }));
    // "Sortieren" is the neutral text, not an entry: the handler sees it as its text.
    window->stationList()->setActiveFilterControl(QStringLiteral("sortieren"));
    // The handler is called directly because the neutral text is not an entry that choose() could
    // pick.
    window->stationList()->cboSortieren_Change();
    // With the neutral text, the handler resets the other boxes but neither re-sorts nor refilters
    // the list.
    EXPECT_EQ(listed(), QList<int>({ 1, 3 })) << "the list stays";
    EXPECT_EQ(window->cboGenre()->currentText(), QStringLiteral("Genre"));
    EXPECT_FALSE(StationListController::isHighlighted(window->cboGenre()));
}

TEST_F(MainWindowTest, SearchFollowsTheTypingFromTheSecondCharacter)
{
    choose(window->cboGenre(), QStringLiteral("Rock"));
    QLineEdit *search = window->txtSuche();
    // Entering the search box makes it the active control before any key is pressed.
    enter(search);
    EXPECT_EQ(window->ActiveFilterControl(), QStringLiteral("suche"));
    QTest::keyClick(search, Qt::Key_Z);
    EXPECT_EQ(window->cboGenre()->currentText(), QStringLiteral("Genre"))
            << "any key resets the selectors";
    EXPECT_FALSE(StationListController::isHighlighted(window->cboGenre()));
    // A single character is not enough to filter, so the full list comes back and station 1 is
    // selected again.
    EXPECT_EQ(listed(), kFull) << "one character shows the full list";
    EXPECT_EQ(selectedNr(), 1);
    EXPECT_FALSE(StationListController::isHighlighted(search));
    QTest::keyClick(search, Qt::Key_E);
    // From the second character on, the list is filtered and the search box turns green; "ze"
    // leaves one row and no selection.
    EXPECT_EQ(listed(), QList<int>({ 3 })) << "\"ze\" finds Zebra";
    EXPECT_TRUE(StationListController::isHighlighted(search));
    EXPECT_EQ(selectedNr(), -1);
    EXPECT_EQ(window->txtCount()->text(), QStringLiteral("1 Sender"));
    // Deleting back to one character restores the full list and the selection, as if nothing had
    // been typed.
    QTest::keyClick(search, Qt::Key_Backspace);
    EXPECT_EQ(listed(), kFull) << "back to one character";
    EXPECT_EQ(selectedNr(), 1);
    search->clear();
    // type() is used because keyClick needs a Qt key code, and "ü" has none.
    type(search, QStringLiteral("ün"));
    EXPECT_EQ(listed(), QList<int>({ 1 })) << "a town with an umlaut, any case";
    search->clear();
    type(search, QStringLiteral("'%"));
    EXPECT_EQ(listed(), QList<int>()) << "quote and percent are plain characters";
    EXPECT_EQ(window->txtCount()->text(), QStringLiteral("0 Sender"));
}

// Text written by code into other controls must not run their handlers: the Rock list and the
// active control "genre" stay as they were.
TEST_F(MainWindowTest, TextThatHandlersOrTheProgramWriteStartsNoOtherHandler)
{
    choose(window->cboGenre(), QStringLiteral("Rock"));
    window->cboLand()->setEditText(QStringLiteral("AUT"));
    window->cboFiltern()->setEditText(QStringLiteral("Favoriten"));
    window->txtSuche()->setText(QStringLiteral("apfel"));
    EXPECT_EQ(listed(), QList<int>({ 1, 3 }));
    EXPECT_EQ(window->ActiveFilterControl(), QStringLiteral("genre"));
    // The entry event names the control before the user's change.
    enter(window->cboLand()->lineEdit());
    // Only the entry event changes the active control, before the user edits anything.
    EXPECT_EQ(window->ActiveFilterControl(), QStringLiteral("land"));
}

TEST_F(MainWindowTest, AClickLoadsTheRowAndKeysDoNot)
{
    QWidget *viewport = window->ListView1()->viewport();
    // A left click on the row centre loads station 3 and enables Command1, but does not start the
    // play counter.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rowCentre(3));
    EXPECT_EQ(window->station().Nr, 3);
    EXPECT_EQ(window->AktNr(), 3);
    EXPECT_TRUE(window->Command1()->isEnabled()) << "the booster button becomes usable";
    EXPECT_FALSE(window->playCounter()->isActive()) << "a click does not play";
    // Moving the current row with a key changes the selection only; the loaded station stays 3.
    QTest::keyClick(window->ListView1(), Qt::Key_Up);
    EXPECT_EQ(window->station().Nr, 3) << "moving with the keyboard loads nothing";

    // A right click selects and loads row 2 and then opens the picture menu, which is closed so no
    // popup is left for later tests.
    QTest::mouseClick(viewport, Qt::RightButton, {}, rowCentre(2));
    EXPECT_EQ(window->station().Nr, 2) << "a right click first makes the row current";
    EXPECT_TRUE(window->pictures()->Menue()->isVisible());
    window->pictures()->Menue()->close();
}

TEST_F(MainWindowTest, FavouriteButtonSetsKeepsAndClears)
{
    // A 50 ms close interval lets the auto-close check below finish within its timeout; the
    // default is restored at the end.
    frmStatus::setCloseInterval(50);
    // A separate database handle reads the stored file, so the checks see what was written rather
    // than the window's copy.
    StationDatabase db(dbPath());
    ASSERT_TRUE(window->station().Favorit);

    // Answering No to the removal question keeps the favourite and shows a status note saying so.
    answers = { MessageBox::kNo };
    window->btnFavorit_Click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text,
            QStringLiteral("Dieser Radiosender ist bereits als Favorit gespeichert.\n"
                           "Soll der Status Favorit entfernt werden?"));
    EXPECT_EQ(messages[0].buttons, 36);
    EXPECT_EQ(messages[0].title, QStringLiteral("Hinweis!"));
    ASSERT_TRUE(frmStatus::current());
    EXPECT_EQ(frmStatus::current()->text(),
            QStringLiteral("\nDiesen Radiosender als Favorit belassen"));
    EXPECT_TRUE(db.loadStation(1)->Favorit);

    // Answering Yes clears the flag both in the file and in the loaded station.
    answers = { MessageBox::kYes };
    window->btnFavorit_Click();
    EXPECT_EQ(frmStatus::current()->text(),
            QStringLiteral("Radiosender \"Äther FM\" als Favorit gelöscht"));
    EXPECT_FALSE(db.loadStation(1)->Favorit);
    EXPECT_FALSE(window->station().Favorit);

    messages.clear();
    // Setting a favourite that is not set yet asks nothing and only shows the status note.
    window->btnFavorit_Click();
    EXPECT_TRUE(messages.isEmpty()) << "setting asks nothing";
    EXPECT_EQ(frmStatus::current()->text(),
            QStringLiteral("Radiosender \"Äther FM\" zu Favoriten hinzugefügt"));
    EXPECT_TRUE(db.loadStation(1)->Favorit);
    QTRY_VERIFY_WITH_TIMEOUT(frmStatus::current() == nullptr, 2000); // closes by itself

    // A write that fails says so and changes nothing.
    ASSERT_TRUE(QFile::remove(dbPath()));
    answers = { MessageBox::kYes };
    messages.clear();
    window->btnFavorit_Click();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[1].title, QStringLiteral("Fehler!"));
    EXPECT_TRUE(window->station().Favorit);
    EXPECT_FALSE(QFile::exists(dbPath()));
    frmStatus::setCloseInterval(frmStatus::kCloseAfterMs);
}

TEST_F(MainWindowTest, WritesWhileAnotherProgramLocksTheListNameTheLock)
{
    // ForeignLock holds the database file, so every write from the window meets the lock.
    StationDatabase db(dbPath());
    const Station before = *db.loadStation(1);
    auto lock = std::make_unique<ForeignLock>(dbPath());
    ASSERT_TRUE(lock->held());
    const QString locked = QStringLiteral("Die Senderliste ist gerade durch ein anderes Programm gesperrt.");

    answers = { MessageBox::kYes };
    // The favourite write reports the lock right away in a second message and leaves the flag as
    // it is stored.
    window->btnFavorit_Click(); // answered while the lock is held: nothing waits for it
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[1].text, QStringLiteral("Der Favorit konnte nicht gespeichert werden: ") + locked);
    EXPECT_TRUE(window->station().Favorit) << "unchanged, as stored";

    messages.clear();
    // With a 1 ms save interval, the volume change is saved almost at once; the error shows up
    // asynchronously, hence qWaitFor.
    window->volume()->setSaveInterval(1);
    window->Knob2()->triggerAction(QAbstractSlider::SliderSingleStepAdd); // the user turns it
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 3000));
    EXPECT_EQ(messages[0].text,
            QStringLiteral("Die Lautstärke dieses Senders konnte nicht gespeichert werden: ") + locked);

    // A play counted meanwhile is kept and written once the list is free.
    messages.clear();
    // A 1 ms interval makes the play count fire quickly. The second argument of the counted signal
    // is false while the lock is held, and no message is shown.
    window->playCounter()->setInterval(1);
    QSignalSpy counted(window->playCounter(), &PlayCounter::counted);
    window->playCounter()->playStarted(1);
    ASSERT_TRUE(counted.wait(3000));
    EXPECT_FALSE(counted[0][1].toBool());
    EXPECT_TRUE(messages.isEmpty()) << "counting says nothing while playing";
    // After the lock is released, flushUnsaved writes the pending count and returns 0. The stored
    // counter rises by exactly one, and the failed favourite and volume writes left those fields
    // unchanged.
    lock.reset();
    EXPECT_EQ(window->playCounter()->flushUnsaved(), 0);
    const Station after = *db.loadStation(1);
    EXPECT_EQ(after.Counter, before.Counter + 1);
    EXPECT_EQ(after.Favorit, before.Favorit);
    EXPECT_EQ(after.Absenkung, before.Absenkung);
}

TEST_F(MainWindowTest, HoverPanelShowsTheRowUnderTheMouse)
{
    // The panel can only become visible while the window is shown.
    window->show();
    HoverPanel *panel = window->hoverPanel();
    panel->listMouseMove(rowCentre(2));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->lblSendername()->text(), QStringLiteral("apfel radio"));
    EXPECT_EQ(panel->lblBitrateX()->text(), QStringLiteral("96 kbps"));
    EXPECT_EQ(panel->lblGenreX()->text(), QStringLiteral("Jazz"));
    EXPECT_FALSE(panel->showsFavorit());
    EXPECT_EQ(panel->flagIndex(), 2);
    EXPECT_EQ(panel->listToolTip(), QStringLiteral("apfel radio"));

    // Hiding the panel remembers the row, so moving over the same name does not bring the panel
    // back.
    panel->hidePanel(); // the mouse went over the window outside the list
    panel->listMouseMove(rowCentre(2));
    EXPECT_FALSE(panel->isVisible()) << "the same row does not show it again";
    panel->listMouseMove(rowCentre(4));
    EXPECT_TRUE(panel->isVisible()) << "another name shows it";
    // Station 4 has country "?", so the flag index stays at the previous row's value of 2.
    EXPECT_EQ(panel->flagIndex(), 2) << "country \"?\" keeps the previous flag";
    EXPECT_EQ(panel->lblBeschreibungX()->text(), QStringLiteral("Nachrichten rund um die Uhr"));

    panel->listMouseMove(rowCentre(7));
    // Station 7 has no known bitrate, so the label is left empty.
    EXPECT_EQ(panel->lblBitrateX()->text(), QString()) << "no known rate: nothing, not \"0 kbps\"";

    panel->hidePanel();
    // The block predicate always returns true, so mouse moves over the list show nothing.
    panel->setBlockedWhen([] { return true; }); // the notepad is open
    panel->listMouseMove(rowCentre(3));
    EXPECT_FALSE(panel->isVisible());
    window->hide();
}

TEST_F(MainWindowTest, DetailPanelFlagsAndPicture)
{
    // The picture path does not exist, so the program's own icon is shown.
    window->ShowStationDetails(
            QStringLiteral("SLO"), QStringLiteral("slo"), QStringLiteral("/nirgends.png"));
    EXPECT_EQ(window->details()->flagIndexShown(), 15) << "SLO is Slovenia";
    EXPECT_EQ(window->details()->languageIndexShown(), 10);
    EXPECT_FALSE(window->Image1()->pixmap().isNull()) << "icon.png stands in";
    // The "?" codes match no flag or language, and the indices shown keep their earlier values.
    window->ShowStationDetails(QStringLiteral("?"), QStringLiteral("?"), QString());
    EXPECT_EQ(window->details()->flagIndexShown(), 15) << "no match changes nothing";
    EXPECT_EQ(window->details()->languageIndexShown(), 10);
}

TEST_F(MainWindowTest, DetailPanelShowsWebPicturesWithoutWaitingForThem)
{
    // The proxy setting is fixed before the fetch; the server sleeps 300 ms before answering.
    NetProxy::set({ true, {} });
    QImage blue(20, 20, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    // Encodes a plain blue square as PNG to serve as the station logo.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    blue.save(&buffer, "PNG");
    test::FixtureServer server;
    server.route("/logo.png", [&](const auto &, auto &c) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // a slow picture server
        c.send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(png.size()) + "\r\n\r\n"
                + png.toStdString());
    });
    const QString url = QString::fromStdString(server.url("/logo.png"));
    // Samples the centre pixel of the shown picture to tell the blue logo apart from the local
    // one.
    auto centreColour = [this] {
        const QImage shown = window->Image1()->pixmap().toImage();
        return shown.pixelColor(shown.width() / 2, shown.height() / 2);
    };

    QElapsedTimer t;
    t.start();
    window->ShowStationDetails(QStringLiteral("GER"), QStringLiteral("ger"), url);
    // The server takes at least 300 ms, so a return in under 250 ms shows the fetch does not block
    // the call.
    EXPECT_LT(t.elapsed(), 250) << "the window does not wait for the picture";
    EXPECT_NE(centreColour(), QColor(Qt::blue)) << "the program's picture meanwhile";
    // The spy is created after the call; this works because the fetch cannot finish before the
    // server's delay and no event loop has run yet.
    QSignalSpy fetched(window->details()->pictureLoader(), &StationPictureLoader::fetched);
    ASSERT_TRUE(fetched.wait(5000));
    EXPECT_EQ(centreColour(), QColor(Qt::blue));
    // Besides being shown, the fetched picture is written into the data folder as bild.jpeg.
    EXPECT_TRUE(QFile::exists(window->paths().DataFolder + QStringLiteral("bild.jpeg")));

    // A picture that arrives after another station was shown is not shown.
    window->Image1()->clear();
    // The cache is cleared so the next request goes to the slow server again and its answer
    // arrives late.
    clearPictureCache();
    window->ShowStationDetails(QStringLiteral("GER"), QStringLiteral("ger"), url);
    // The second station, which has no URL, shows the local picture first; the logo that arrives
    // later for the first station must be dropped.
    window->ShowStationDetails(QStringLiteral("GER"), QStringLiteral("ger"), QString());
    const QColor local = centreColour();
    ASSERT_TRUE(fetched.wait(5000));
    EXPECT_EQ(centreColour(), local);
    EXPECT_NE(local, QColor(Qt::blue));
}

TEST_F(MainWindowTest, ViewToggleAndListSize)
{
    EXPECT_EQ(window->transparentColor(), WindowShape::kTransparentKey);
    const QRegion shaped = window->mask();
    // Subtracting the mask from the full 762×665 window leaves the cut-out areas, so a non-empty
    // result means the skin is shaped.
    EXPECT_FALSE((QRegion(0, 0, 762, 665) - shaped).isEmpty())
            << "the skin's see-through areas are cut out";
    window->MyButton8()->click();
    EXPECT_EQ(window->transparentColor(), WindowShape::kNotTransparentKey);
    EXPECT_TRUE((QRegion(0, 0, 762, 665) - window->mask()).isEmpty()) << "nothing is see-through";
    EXPECT_EQ(window->MyButton8()->toolTip(), QStringLiteral("Ansicht transparent"));
    window->MyButton8()->click();
    // An empty symmetric difference means switching back restores exactly the original mask.
    EXPECT_TRUE((window->mask() - shaped).isEmpty() && (shaped - window->mask()).isEmpty());

    // Each click switches the list between its two heights, 137 and 209, and moves btnRunter and
    // its tooltip to match.
    window->btnRunter()->click();
    EXPECT_EQ(window->ListView1()->height(), 209);
    EXPECT_EQ(window->btnRunter()->y(), 640);
    EXPECT_EQ(window->btnRunter()->toolTip(), QStringLiteral("Liste verkleinern"));
    window->btnRunter()->click();
    EXPECT_EQ(window->ListView1()->height(), 137);
    EXPECT_EQ(window->btnRunter()->toolTip(), QStringLiteral("Liste vergrößern"));
}

TEST_F(MainWindowTest, RandomStationMarksOneOfTheListedRows)
{
    choose(window->cboFiltern(), QStringLiteral("Eigene Sender"));
    window->ListView1()->clearSelection();
    window->ZufallsSender_Click();
    // With only one listed row, the random pick does nothing, not even select that row.
    EXPECT_EQ(selectedNr(), -1) << "one entry: nothing happens";
    choose(window->cboFiltern(), QStringLiteral("Favoriten"));
    QSet<int> seen;
    // Picks up to 200 times until both favourites have been seen, then stops.
    for (int i = 0; i < 200 && seen.size() < 2; ++i) {
        window->ZufallsSender_Click();
        seen.insert(selectedNr());
    }
    EXPECT_EQ(seen, QSet<int>({ 1, 3 }));
    // Random picks only select a row; the loaded station stays 1.
    EXPECT_EQ(window->station().Nr, 1) << "marking loads nothing";
    for (int i = 0; i < 100; ++i) {
        // Zufallszahl includes both bounds: (1, 1) always gives 1 and (1, 6) stays within 1 to 6.
        EXPECT_EQ(frmBilder::Zufallszahl(1, 1), 1);
        const int z = frmBilder::Zufallszahl(1, 6);
        EXPECT_TRUE(z >= 1 && z <= 6) << z;
    }
}

TEST_F(MainWindowTest, FaultReportGoesToTheServerPageOrIsRefused)
{
    QList<std::optional<QString>> given; // what the user types into the address dialog
    int asked = 0;
    // This handler replaces the address dialog: each call is counted and returns the next queued
    // address, and nullopt stands for cancel.
    EmailAddressDialog::setHandler([&] {
        ++asked;
        return given.isEmpty() ? std::nullopt : given.takeFirst();
    });
    // Station 8001 is one of the user's own stations; the report is refused with "Abbruch" before
    // any address is asked for or any page is opened.
    window->LoadStation(8001);
    window->RadiosenderFehler_Click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].title, QStringLiteral("Abbruch"));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(asked, 0);

    window->LoadStation(7);
    window->RadiosenderFehler_Click(); // no address stored: asked, and the user cancels
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(messages.size(), 1) << "cancelling ends the report quietly";
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(StationDatabase(dbPath()).readSettings()->extra2.isEmpty());

    // An accepted address is stored in the settings field extra2 before the report page opens.
    given << QStringLiteral("hoerer@example.org");
    window->RadiosenderFehler_Click();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(
            StationDatabase(dbPath()).readSettings()->extra2, QStringLiteral("hoerer@example.org"))
            << "stored with the user's consent";
    ASSERT_EQ(opened.size(), 1);

    // The stored address is changed directly in the database to one the dialog would reject; it is
    // still used and not asked for again.
    editDb(QStringLiteral("UPDATE einstellungen SET extra2 = 'hörer@example.org'"));
    window->RadiosenderFehler_Click();
    EXPECT_EQ(asked, 2) << "a stored address is not asked for again";
    ASSERT_EQ(opened.size(), 2);
    const QUrl url = opened[1];
    EXPECT_EQ(url.scheme() + QStringLiteral("://") + url.host() + url.path(),
            QStringLiteral("https://kestrune.example/sender/fehler.html"));
    // Address, station name with number, and stream URL are joined by "§" into a single query
    // value, so the stream URL's "&" must come out percent-encoded.
    EXPECT_EQ(QUrl::fromPercentEncoding(url.query(QUrl::FullyEncoded).toLatin1()),
            QStringLiteral("hörer@example.org§Ärger Radio 1 (Nr 7)§http://a/7?x=1&y=§"));
    EXPECT_FALSE(url.query(QUrl::FullyEncoded).contains(QLatin1Char('&')))
            << "the report is one query value";

    // With browserWorks false, opening the page fails and the user sees a connection error.
    browserWorks = false;
    window->RadiosenderFehler_Click();
    EXPECT_EQ(messages.last().text, QStringLiteral("Internetverbindung fehlgeschlagen!"));
    // The dialog handler is reset so later tests get the real dialog.
    EmailAddressDialog::setHandler({});
}

TEST_F(MainWindowTest, AddressDialogTakesOnlyValidAddresses)
{
    EmailAddressDialog dialog(window.get());
    dialog.show();
    const struct {
        const char *typed;
        bool accepted;
    } cases[] = { { "", false }, { "hörer@example.org", false }, { "a@b", false },
        { " max.muster@example.de ", true } };
    for (const auto &c : cases) {
        // Resetting the result each time keeps an earlier acceptance from making a later case
        // pass.
        dialog.setResult(0);
        messages.clear();
        dialog.txtMail()->setText(QString::fromUtf8(c.typed));
        dialog.findChild<QPushButton *>(QStringLiteral("btnSpeichern"))->click();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted) << c.typed;
        EXPECT_EQ(messages.size(), c.accepted ? 0 : 1) << c.typed;
        if (!c.accepted && !messages.isEmpty()) {
            EXPECT_EQ(messages[0].text,
                    QStringLiteral("Bitte geben Sie eine gültige E-Mail-Adresse ein!"));
        }
    }
    // address() returns the accepted text with the surrounding spaces removed.
    EXPECT_EQ(dialog.address(), QStringLiteral("max.muster@example.de"));
}

TEST_F(MainWindowTest, ClockShowsTheUsersTimeFormatAndTheDate)
{
    const struct {
        QLocale locale;
        const char *time;
    } cases[] = { { QLocale(QLocale::German, QLocale::Germany), "^\\d{2}:\\d{2}:\\d{2}$" },
        { QLocale(QLocale::English, QLocale::UnitedStates),
                "^\\d{1,2}:\\d{2}:\\d{2}\\s(AM|PM)$" } };
    for (const auto &c : cases) {
        QLocale::setDefault(c.locale);
        window->Timer2_Timer();
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.time))
                            .match(window->lblZeit()->text())
                            .hasMatch())
                << window->lblZeit()->text().toStdString();
        EXPECT_EQ(window->lblDatum()->text(),
                QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
    }
    // The system locale is restored so later tests format as usual.
    QLocale::setDefault(QLocale::system());
}

TEST_F(MainWindowTest, OutsideTextIsShownAsPlainText)
{
    // Servers name stations and titles; the list holds what users and updates wrote.
    const QString markup = QStringLiteral("<h1>Titel</h1><img src=\"x.png\">");
    // Each label keeps plain-text format even after markup is set, so tags from servers are shown
    // as characters, not rendered.
    for (QLabel *l : { window->lblName(), window->lblSong(), window->lblBPS(), window->lblGenre(),
                 window->lblOrt() }) {
        l->setText(markup);
        EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->objectName().toStdString();
    }
    HoverPanel *panel = window->hoverPanel();
    for (QLabel *l : { panel->lblSendername(), panel->lblBitrateX(), panel->lblGenreX(),
                 panel->lblBeschreibungX() })
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
    // The status window's label must also be plain text; it is closed so the next test does not
    // find it.
    frmStatus *status = frmStatus::ShowStatus(window.get(), markup);
    EXPECT_EQ(
            status->findChild<QLabel *>(QStringLiteral("lblStatus"))->textFormat(), Qt::PlainText);
    status->close();
}

TEST_F(MainWindowTest, TitleLabelHoverColourTooltipAndItsHint)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QLabel *song = window->lblSong();
    EXPECT_TRUE(song->wordWrap());
    // heightForWidth at the current width is no larger than the height, so the wrapped hint fits
    // without clipping.
    EXPECT_LE(song->heightForWidth(song->width()), song->height()) << "the whole hint is shown";

    // Scans every pixel of the label's rendering for a strongly green colour, which shows the
    // hover colour is applied.
    auto showsGreen = [song] {
        const QImage picture = song->grab().toImage();
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                if (c.green() > 200 && c.red() < 80 && c.blue() < 80)
                    return true;
            }
        return false;
    };
    QTest::mouseMove(song, song->rect().center());
    // The empty label shows neither the right-click tooltip nor the green colour.
    EXPECT_TRUE(song->toolTip().isEmpty()) << "the idle hint announces no right click";
    EXPECT_FALSE(showsGreen());

    song->setText(QStringLiteral("Artist - Song"));
    QTest::mouseMove(song, QPoint(10, song->height() / 2));
    EXPECT_EQ(song->toolTip(),
            QStringLiteral("Mit Rechtsklick Titelname - Interpret in den Merkzettel kopieren"));
    EXPECT_TRUE(showsGreen()) << "green under the pointer";
    QTest::mouseMove(song, QPoint(40, song->height() / 2));
    EXPECT_TRUE(showsGreen()) << "moving within the label keeps it green";

    // A point 3 pixels below the title where no child widget sits, so the move lands on the window
    // background.
    const QPoint background(300, song->geometry().bottom() + 3);
    ASSERT_EQ(window->childAt(background), nullptr);
    QTest::mouseMove(window.get(), background);
    EXPECT_FALSE(showsGreen()) << "grey again outside it";

    // Out of the window straight from the title: the title gets its leave, nothing else
    // a move.
    QTest::mouseMove(song, QPoint(10, song->height() / 2));
    ASSERT_TRUE(showsGreen());
    // A Leave sent straight to the label mimics the pointer leaving the whole window, where no
    // other widget gets a move event.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(song, &leave);
    EXPECT_FALSE(showsGreen()) << "grey again after leaving the window from the title";
    window->hide();
}

TEST_F(MainWindowTest, RightClickMenuBelongsToTheFreeBackground)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // A right click on these labels must not open the window menu.
    for (QLabel *l : { window->lblSong(), window->lblBPS(), window->lblName() }) {
        QTest::mouseClick(l, Qt::RightButton, {}, l->rect().center());
        EXPECT_FALSE(window->windowMenu()->isVisible()) << l->objectName().toStdString();
    }
    const QPoint background(300, window->lblSong()->geometry().bottom() + 3);
    ASSERT_EQ(window->childAt(background), nullptr);
    QTest::mouseClick(window.get(), Qt::RightButton, {}, background);
    EXPECT_TRUE(window->windowMenu()->isVisible());
    window->windowMenu()->close();
    window->hide();
}

TEST_F(MainWindowTest, TheWindowMenuHoldsTheRecordingSettingsAndKeepsThem)
{
    // Finds a menu action by its text, or nullptr when there is none; it reads the current
    // window's menu each time.
    const auto entry = [&](const QString &text) -> QAction * {
        for (QAction *a : window->windowMenu()->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    };
    const QString shortTitles = QStringLiteral("Titel unter 60 Sekunden nicht behalten");
    const QString repeats = QStringLiteral("Bereits aufgenommene Titel überspringen");
    ASSERT_NE(entry(shortTitles), nullptr);
    ASSERT_NE(entry(repeats), nullptr);
    EXPECT_TRUE(entry(shortTitles)->isCheckable());
    // The recording option is checkable and starts off.
    EXPECT_FALSE(entry(shortTitles)->isChecked()) << "off until the user turns it on";
    entry(shortTitles)->trigger();

    // Destroying the window and building a new one from the same settings with Form_Load checks
    // that the triggered option was kept and the other one stayed off.
    window.reset(); // the next start shows the entry as it was left
    window = std::make_unique<frmZarAridu>(*settings);
    ASSERT_TRUE(window->Form_Load(env));
    EXPECT_TRUE(entry(shortTitles)->isChecked());
    EXPECT_FALSE(entry(repeats)->isChecked());
}

} // namespace
