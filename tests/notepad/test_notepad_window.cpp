// The notepad through the real main window (offscreen): noting the running title,
// the notepad window's buttons, its rewrite of the table, printing, and mailing it to
// kestrune-server and to a fixture server that stages faults.
#include "../audio/FixtureServer.h"
#ifdef KESTRUNE_SERVER_BIN
#include "../server/ServerProcess.h"
#endif
#include "../ui/MainWindowFixture.h"
#include "HoverPanel.h"
#include "NotepadController.h"
#include "NotepadPrint.h"
#include "Player.h"
#include "StationDatabase.h"
#include "StationListController.h"
#include "StationListModel.h"
#include "frmMerkzettel.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QUuid>
#include <cmath>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// Runs statements on a database file outside the program (a trigger that breaks
// writes, or reading the service's outbox).
QList<QStringList> sql(const QString &path, const QString &statement)
{
    // Rows come back as strings in column order. A failed statement adds a test failure, while a
    // file that cannot be opened just yields no rows.
    QList<QStringList> rows;
    // A fresh UUID names each connection, so it never clashes with another connection open in the
    // process.
    const QString name = QUuid::createUuid().toString();
    {
        // The handle lives only in this scope, so it is gone before removeDatabase runs, as Qt
        // requires.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(statement)) {
                while (q.next()) {
                    QStringList row;
                    for (int i = 0; i < q.record().count(); ++i)
                        row << q.value(i).toString();
                    rows << row;
                }
            } else {
                ADD_FAILURE() << q.lastError().text().toStdString();
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// Builds on the main-window fixture and uses its window, settings, env, root, messages and dbPath
// members.
class NotepadTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        window->player()->setProxy(true, {}); // the test servers are local
    }
    void TearDown() override
    {
        // The print hook is static. Clearing it keeps a lambda that captures one test's locals
        // from reaching the next test.
        frmMerkzettel::setPrintDialog({});
        MainWindowFixture::TearDown();
    }

    // A new run of the program against another vendor server.
    void restart(const QString &serverBase)
    {
        // The old window is destroyed before the new one is built, so the two never exist
        // together.
        window.reset();
        env.serverBaseUrl = serverBase;
        window = std::make_unique<frmZarAridu>(*settings);
        ASSERT_TRUE(window->Form_Load(env));
        window->player()->setProxy(true, {});
    }

    // Builds a new handle on each call, so every read goes to the file again.
    StationDatabase db() const { return StationDatabase(dbPath()); }
    // A failed read yields a single "?", so comparisons with real contents fail instead of passing
    // as an empty list.
    QStringList table() const { return db().readNotepad().value_or(QStringList { u"?"_s }); }

    frmMerkzettel *openNotepad()
    {
        // Opens through the button, as a user does. Opened this way the window is modal, unlike
        // one opened by a note from the title.
        window->btnMekzettel()->click();
        return window->notepad()->window();
    }
    void closeNotepad()
    {
        window->notepad()->window()->close();
        // Runs pending deferred deletions at once, so any object deleted after the close is gone
        // before the test goes on.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static QList<QPushButton *> fourButtons(frmMerkzettel *w)
    {
        return { w->cmdDrucken(), w->btnALoeschen(), w->btnMLoeschen(), w->btnSendMail() };
    }
    // True only if all four buttons match the wanted state.
    static bool buttonsEnabled(frmMerkzettel *w, bool enabled)
    {
        for (QPushButton *b : fourButtons(w))
            if (b->isEnabled() != enabled)
                return false;
        return true;
    }
    // The centre of the name cell in the row that shows station nr, used to move the mouse over
    // it.
    QPoint rowCentre(int nr) const
    {
        const int row = window->stationList()->model()->rowOfNr(qint16(nr));
        return window->ListView1()
                ->visualRect(
                        window->stationList()->model()->index(row, StationListModel::SenderName))
                .center();
    }
    void rightClickTitle(const QString &caption)
    {
        // Sets the caption first, so the right-click notes exactly this text.
        window->lblSong()->setText(caption);
        QTest::mouseClick(window->lblSong(), Qt::RightButton);
    }
};

TEST_F(NotepadTest, RightClickOnTheTitleNotesItWithTheTime)
{
    QLabel *song = window->lblSong();
    ASSERT_TRUE(song->text().contains(u"Wiedergabe durch Klick auf den Button"_s));
    // The start hint is not noted, and neither is the title after the left click.
    QTest::mouseClick(song, Qt::RightButton); // the hint
    song->setText(u"  Artist - Title  "_s);
    QTest::mouseClick(song, Qt::LeftButton);
    // Three characters after trimming are too few to note. The empty title is not noted either, so
    // the table stays empty and no window opens.
    rightClickTitle(u"  ABC "_s); // three characters once trimmed
    rightClickTitle(QString());
    EXPECT_EQ(table(), QStringList());
    EXPECT_FALSE(window->notepad()->isOpen());

    // The noted time holds whole seconds, so the window starts 999 ms early. A note made at
    // 12:00:00.7 reads back as 12:00:00, which is still not before the start.
    const QDateTime from = QDateTime::currentDateTime().addMSecs(-999);
    rightClickTitle(u"  Artist - Title + 100% = A&B  "_s);
    const QDateTime to = QDateTime::currentDateTime();
    const QStringList lines = table();
    ASSERT_EQ(lines.size(), 1);
    const QRegularExpressionMatch m =
            QRegularExpression(u"^(\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d) # (.*)$"_s)
                    .match(lines[0]);
    ASSERT_TRUE(m.hasMatch()) << lines[0].toStdString();
    const QDateTime noted = QDateTime::fromString(m.captured(1), u"dd.MM.yyyy hh:mm:ss"_s);
    EXPECT_TRUE(noted >= from && noted <= to) << m.captured(1).toStdString();
    EXPECT_EQ(m.captured(2), u"Artist - Title + 100% = A&B"_s);

    frmMerkzettel *w = window->notepad()->window();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    // A window opened by a note does not block the main window.
    EXPECT_FALSE(w->isModal()) << "the main window stays usable";
    EXPECT_EQ(w->entries(), lines);
    EXPECT_EQ(w->lstMerkzettel()->currentRow(), 0);

    // Noted while the window is open: at once in its list, and kept when it closes,
    // also after the list was emptied.
    w->btnALoeschen()->click();
    // After "Alle löschen" the list is empty and all four buttons are off. A new note turns them
    // on again.
    EXPECT_TRUE(buttonsEnabled(w, false));
    rightClickTitle(u"Zweiter Titel"_s);
    EXPECT_EQ(window->notepad()->window(), w) << "one notepad window";
    ASSERT_EQ(w->entries().size(), 1);
    EXPECT_TRUE(w->entries()[0].endsWith(u" # Zweiter Titel"_s));
    EXPECT_TRUE(buttonsEnabled(w, true)) << "a line to act on";
    // While the window is open, the new note is already in the table. The emptied list replaces
    // the table only on close, so both lines are there until then.
    EXPECT_EQ(table().size(), 2) << "the table holds both until the window closes";
    closeNotepad();
    ASSERT_EQ(table().size(), 1);
    EXPECT_TRUE(table()[0].endsWith(u" # Zweiter Titel"_s));
}

TEST_F(NotepadTest, WindowListsDeletesAndRewritesTheTable)
{
    // Four notes and a stored address are seeded before the window opens.
    ASSERT_TRUE(db().replaceNotepad({ u"eins"_s, u"zwei"_s, u"drei"_s, u"vier"_s }));
    ASSERT_TRUE(db().writeEmailAddress(u"hoerer@example.org"_s));
    window->show();
    HoverPanel *panel = window->hoverPanel();

    frmMerkzettel *w = openNotepad();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isModal());
    EXPECT_EQ(w->windowTitle(), u"Merkzettel"_s);
    EXPECT_EQ(w->entries(), QStringList({ u"eins"_s, u"zwei"_s, u"drei"_s, u"vier"_s }));
    EXPECT_EQ(w->lstMerkzettel()->currentRow(), 0) << "the first line is selected";
    EXPECT_EQ(w->txtMail()->text(), u"hoerer@example.org"_s);
    const QStringList captions[] = { { u"Drucken"_s, u"Merkzettel drucken"_s },
        { u"Alle löschen"_s, u"Alle Einträge löschen"_s },
        { u"Löschen"_s, u"Markierten Eintrag löschen"_s },
        { u"per E-Mail versenden"_s, u"Merkzettel per E-Mail verschicken"_s } };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(fourButtons(w)[i]->text(), captions[i][0]);
        EXPECT_EQ(fourButtons(w)[i]->toolTip(), captions[i][1]);
    }
    EXPECT_EQ(window->btnMekzettel()->toolTip(), u"Merkzettel öffnen"_s);
    // Row 2 lies under the mouse, yet the hover panel stays hidden as long as the modal notepad is
    // open.
    panel->listMouseMove(rowCentre(2));
    EXPECT_TRUE(panel->isHidden()) << "no hover panel while the notepad is open";

    // Deleting the last line selects the new last one; a middle line, its successor.
    w->lstMerkzettel()->setCurrentRow(3);
    // Row 3 is the last line: after deletion, row 2, the new last one, is selected. Deleting row 1
    // in the middle then selects row 1, its successor.
    w->btnMLoeschen()->click();
    EXPECT_EQ(w->entries(), QStringList({ u"eins"_s, u"zwei"_s, u"drei"_s }));
    EXPECT_EQ(w->lstMerkzettel()->currentRow(), 2);
    w->lstMerkzettel()->setCurrentRow(1);
    w->btnMLoeschen()->click();
    EXPECT_EQ(w->entries(), QStringList({ u"eins"_s, u"drei"_s }));
    EXPECT_EQ(w->lstMerkzettel()->currentRow(), 1);
    // Deletions stay in the window until it closes.
    EXPECT_EQ(table().size(), 4) << "the table follows only when the window closes";
    w->txtMail()->setText(u"anders@example.org"_s);
    closeNotepad();
    EXPECT_EQ(table(), QStringList({ u"eins"_s, u"drei"_s }));
    EXPECT_EQ(db().readSettings()->extra2, u"hoerer@example.org"_s) << "the typed address";
    // With the notepad closed, the same mouse move shows the panel again.
    panel->listMouseMove(rowCentre(2));
    EXPECT_FALSE(panel->isHidden());

    // Deleting line by line down to nothing, and closing, empties the table.
    w = openNotepad();
    // Two deletions on the two remaining lines. The first leaves row 0 selected and the buttons
    // on. The second leaves no line, no selection and all buttons off.
    w->btnMLoeschen()->click();
    EXPECT_EQ(w->lstMerkzettel()->currentRow(), 0);
    EXPECT_TRUE(buttonsEnabled(w, true));
    w->btnMLoeschen()->click();
    EXPECT_EQ(w->lstMerkzettel()->count(), 0);
    EXPECT_TRUE(w->lstMerkzettel()->selectedItems().isEmpty());
    EXPECT_TRUE(buttonsEnabled(w, false));
    closeNotepad();
    EXPECT_EQ(table(), QStringList());

    w = openNotepad();
    EXPECT_TRUE(buttonsEnabled(w, false)) << "an empty notepad";
    // The send button is disabled on an empty list, so its handler is called directly to reach the
    // message.
    w->btnSendMail_Click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, u"Ihr Merkzettel enthält leider keinen Eintrag."_s);
    EXPECT_EQ(messages[0].buttons, 64);
    EXPECT_EQ(messages[0].title, u"Fehler!"_s);
    closeNotepad();
}

TEST_F(NotepadTest, AFailedWriteKeepsTheTableSaysSoAndIsTriedAgain)
{
    ASSERT_TRUE(db().replaceNotepad({ u"eins"_s, u"zwei"_s, u"drei"_s }));
    frmMerkzettel *w = openNotepad();
    // The first line is deleted in the window, while a note made meanwhile is written at once. The
    // table thus holds the three old lines plus the new one.
    w->btnMLoeschen()->click();
    rightClickTitle(u"Vierter Titel"_s);
    ASSERT_EQ(table().size(), 4);
    // Deleting fails: nothing of the change may stay, the rest neither.
    sql(dbPath(),
            u"CREATE TRIGGER kaputt BEFORE DELETE ON merkzettel "
            "BEGIN SELECT RAISE(ABORT, 'kaputt'); END"_s);
    // The trigger makes every delete on the notepad table fail. Closing must still close, report
    // the failure and keep the window's list for a later attempt.
    closeNotepad();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text,
            u"Der Merkzettel konnte noch nicht gespeichert werden: Die Senderliste ist nicht "
            "beschreibbar. Kestrune behält die Einträge und versucht es weiter."_s);
    EXPECT_EQ(messages[0].title, u"Fehler!"_s);
    // The failed rewrite leaves all four rows, "eins" first. No part of the change was kept.
    EXPECT_EQ(table().size(), 4);
    EXPECT_EQ(table().first(), u"eins"_s);
    EXPECT_FALSE(window->notepad()->isOpen()) << "closing is never cancelled";

    // Opened again meanwhile, the window shows the list as the user left it.
    w = openNotepad();
    // The reopened window shows the unsaved list of three lines starting with "zwei", and the hint
    // that it is not yet stored.
    EXPECT_EQ(w->entries().size(), 3);
    EXPECT_EQ(w->entries().first(), u"zwei"_s);
    EXPECT_FALSE(w->lblHinweis()->isHidden()) << w->lblHinweis()->text().toStdString();
    messages.clear();
    closeNotepad();
    // Once the trigger is dropped, a later attempt writes the list without any user action.
    // qWaitFor keeps events running for up to five seconds while it waits.
    sql(dbPath(), u"DROP TRIGGER kaputt"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return table().size() == 3; }, 5000))
            << "written by the next attempt";
    EXPECT_EQ(table().first(), u"zwei"_s);
    EXPECT_FALSE(window->notepad()->store().hasUnsaved());
}

TEST_F(NotepadTest, ANoteWhileAnotherProgramLocksTheListCostsNoOtherNote)
{
    ASSERT_TRUE(db().replaceNotepad({ u"eins"_s, u"zwei"_s }));
    // Another process holds a lock on the database file while the title is noted.
    auto lock = std::make_unique<ForeignLock>(dbPath());
    ASSERT_TRUE(lock->held());
    // Answered while the lock is still held: nothing waits for the other program.
    rightClickTitle(u"Artist - Neu"_s);
    frmMerkzettel *w = window->notepad()->window();
    ASSERT_TRUE(w);
    // Only the new note is shown, since the stored lines cannot be read while the lock is held.
    ASSERT_EQ(w->entries().size(), 1) << "the stored lines cannot be read yet";
    EXPECT_TRUE(w->entries()[0].endsWith(u" # Artist - Neu"_s));
    EXPECT_TRUE(w->lblHinweis()->text().contains(u"gesperrt"_s))
            << w->lblHinweis()->text().toStdString();
    EXPECT_TRUE(window->notepad()->store().hasUnsaved());

    // Free again while the window is open: the stored lines join the list before the
    // new one, and the new one is written behind them.
    lock->release();
    // After release, the two stored lines come first in the window, and the waiting note is
    // written behind them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->entries().size() == 3; }, 5000));
    EXPECT_EQ(w->entries().mid(0, 2), QStringList({ u"eins"_s, u"zwei"_s }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return table().size() == 3; }, 5000));
    EXPECT_TRUE(w->lblHinweis()->isHidden());

    // Locked again when the window closes after a deletion: nothing is replaced, the
    // user is told, and the deletion is made once the lock is gone.
    w->lstMerkzettel()->setCurrentRow(0);
    // The table holds eins, zwei and the note. Deleting row 0 leaves zwei and the note, which is
    // what the table must show once the lock is gone.
    w->btnMLoeschen()->click();
    lock = std::make_unique<ForeignLock>(dbPath());
    ASSERT_TRUE(lock->held());
    messages.clear();
    closeNotepad();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].text.startsWith(u"Der Merkzettel konnte noch nicht gespeichert "
                                            "werden: Die Senderliste ist gerade durch ein anderes "
                                            "Programm gesperrt."_s))
            << messages[0].text.toStdString();
    // Releasing the lock lets the pending rewrite go through without reopening the window.
    lock.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return table().size() == 2; }, 5000));
    EXPECT_EQ(table()[0], u"zwei"_s);
    EXPECT_TRUE(table()[1].endsWith(u" # Artist - Neu"_s));
}

// WCAG's contrast ratio of two colours.
double contrast(const QColor &a, const QColor &b)
{
    // Relative luminance: each channel is linearised, then weighted 0.2126, 0.7152 and 0.0722.
    auto luminance = [](const QColor &c) {
        auto channel = [](double v) {
            // Channel values at or below 0.03928 are scaled linearly. Larger ones follow the 2.4
            // power curve.
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF())
                + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // Ratios run from 1 to 21. Black against white gives (1 + 0.05) / (0 + 0.05) = 21, and equal
    // colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(NotepadTest, ANoteWaitingForALockedListSaysSoReadablyAndSurvivesTheProgramsEnd)
{
    // One stored line, then a note while the list is locked, so the note can only wait.
    ASSERT_TRUE(db().replaceNotepad({ u"eins"_s }));
    auto lock = std::make_unique<ForeignLock>(dbPath());
    ASSERT_TRUE(lock->held());
    rightClickTitle(u"Artist - Wartet"_s);
    frmMerkzettel *w = window->notepad()->window();
    ASSERT_TRUE(w);
    QLabel *hint = w->lblHinweis();
    ASSERT_FALSE(hint->isHidden());
    EXPECT_EQ(hint->text(),
            u"Die Senderliste ist gerade durch ein anderes Programm gesperrt. Sobald sie frei ist, "
            "erscheinen die gespeicherten Einträge, und neue Einträge werden gespeichert; bis "
            "dahin "
            "warten sie hier."_s);

    // What the user sees: the text's colour against the hint's own ground, as painted.
    QImage shot(hint->size(), QImage::Format_RGB32);
    // The label is rendered over the window's own colour, so parts it leaves unpainted show the
    // ground a user would see.
    shot.fill(w->palette().color(QPalette::Window));
    hint->render(&shot);
    // A pixel two rows from the top, in the middle, lies inside the hint's frame above the text
    // and serves as its ground.
    const QColor ground = shot.pixelColor(hint->width() / 2, 2); // inside the frame, above the text
    // Starts at 1, the lowest ratio possible. The scan keeps the highest contrast of any pixel,
    // which is where the text is drawn.
    double best = 1;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            best = std::max(best, contrast(shot.pixelColor(x, y), ground));
    // 7:1 is the WCAG enhanced level for normal text.
    EXPECT_GE(best, 7.0) << "the text stands out from its ground";

    // The program ends while the list is still locked: the note is kept and said to be.
    closeNotepad();
    messages.clear();
    // Closing the program with the note still unstored must say the note is kept, quote it, and
    // not say it is lost.
    window->close();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].text.contains(u"aufbewahrt"_s)) << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.contains(u" # Artist - Wartet"_s));
    EXPECT_FALSE(messages[0].text.contains(u"verloren"_s));
    // The waiting note is kept in this file in the documents folder until a later start can store
    // it.
    const QString pending = root.filePath(u"docs/Kestrune/merkzettel-ausstehend.json"_s);
    EXPECT_TRUE(QFile::exists(pending));

    // The next start, once the lock is gone, stores it behind the old lines.
    lock.reset();
    messages.clear();
    // On the next start, with the lock gone, the note is appended after "eins", the file is
    // removed and no message appears.
    window.reset();
    window = std::make_unique<frmZarAridu>(*settings);
    ASSERT_TRUE(window->Form_Load(env));
    ASSERT_EQ(table().size(), 2);
    EXPECT_EQ(table()[0], u"eins"_s);
    EXPECT_TRUE(table()[1].endsWith(u" # Artist - Wartet"_s));
    EXPECT_FALSE(QFile::exists(pending));
    EXPECT_TRUE(messages.isEmpty());

    // A file whose lines the table already has (the end came between the two) adds none.
    QFile again(pending);
    // A file whose only line is already in the table must add nothing. The next start still
    // removes the file.
    ASSERT_TRUE(again.open(QIODevice::WriteOnly));
    again.write(("[\"" + table()[1] + "\"]").toUtf8());
    again.close();
    window.reset();
    window = std::make_unique<frmZarAridu>(*settings);
    ASSERT_TRUE(window->Form_Load(env));
    EXPECT_EQ(table().size(), 2);
    EXPECT_FALSE(QFile::exists(pending));
}

TEST_F(NotepadTest, NotesThatCannotBeStoredAreToldBeforeTheProgramEnds)
{
    ASSERT_TRUE(db().replaceNotepad({ u"eins"_s }));
    // The window is closed before the file is made read-only, so the next start meets the
    // read-only file from the beginning.
    window.reset();
    ReadOnlyFile readOnly(dbPath());
    // Some systems cannot make the file read-only, and the test is skipped there.
    if (!readOnly.ok())
        GTEST_SKIP() << "no way to make the file read-only here";
    messages.clear();
    window = std::make_unique<frmZarAridu>(*settings);
    ASSERT_TRUE(window->Form_Load(env));
    // Start tells the user once that the list is read-only.
    ASSERT_EQ(messages.size(), 1) << "said once at start";
    EXPECT_TRUE(messages[0].text.startsWith(u"Die Senderliste ist schreibgeschützt:"_s));
    rightClickTitle(u"Artist - Bleibt"_s);
    frmMerkzettel *w = window->notepad()->window();
    ASSERT_TRUE(w);
    // The stored line can still be read, and the new note is held beside it.
    EXPECT_EQ(w->entries().size(), 2) << "read, and the new line held";
    closeNotepad();
    // Closing the notepad reports again that the list is read-only.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[1].text.contains(u"schreibgeschützt"_s));
    messages.clear();
    window->close();
    // The closing message quotes the unstored note itself, and the table keeps only its original
    // line.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].text.contains(u"Die Senderliste ist schreibgeschützt."_s));
    EXPECT_TRUE(messages[0].text.contains(u" # Artist - Bleibt"_s)) << "the line itself";
    EXPECT_EQ(table(), QStringList({ u"eins"_s }));
}

TEST_F(NotepadTest, PrintsTheLayoutThroughThePrintDialog)
{
    // A fixed moment makes the date line of the layout exactly predictable.
    const QDateTime when(QDate(2026, 12, 4), QTime(21, 40, 5));
    const QStringList lines =
            notepadPrintLines({ u"a"_s, u"b"_s }, when, u"https://kestrune.example"_s);
    const QString rule(45, u'-');
    // With two notes the layout has 16 lines, 14 fixed plus one per note. The footer is taken from
    // the result and checked separately.
    const QStringList expected { QString(), QString(), u"Kestrune - Merkzettel"_s, QString(), rule,
        QString(), QString(), u"a"_s, u"b"_s, QString(), QString(), rule, QString(),
        u"Ausdruck vom: 04.12.2026 21:40:05"_s, QString(), lines.last() };
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(lines.last().contains(u"https://kestrune.example/"_s));
    EXPECT_TRUE(lines.last().contains(u"Kestrune-Entwickler"_s));

    const QStringList notes { u"04.12.2026 21:40:05 # Artist - Title"_s,
        u"04.12.2026 21:44:10 # Zweiter Künstler - Lied & mehr"_s };
    ASSERT_TRUE(db().replaceNotepad(notes));
    const QString pdf = root.filePath(u"merkzettel.pdf"_s);
    bool accept = false;
    // The hook stands in for the print dialog. It checks that the dialog belongs to the notepad
    // window, sends output to a PDF file, and accepts only when accept is set.
    frmMerkzettel::setPrintDialog([&](QPrinter &printer, QWidget *parent) {
        EXPECT_EQ(parent, window->notepad()->window());
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return accept;
    });
    frmMerkzettel *w = openNotepad();
    w->cmdDrucken()->click();
    // A cancelled dialog prints nothing.
    EXPECT_FALSE(QFile::exists(pdf)) << "the dialog was cancelled";
    accept = true;
    w->cmdDrucken()->click();
    // A successful print shows no message.
    EXPECT_TRUE(messages.isEmpty());
    ASSERT_TRUE(QFile::exists(pdf));

    QProcess text;
    // An external text extractor turns the PDF into layout text on standard output. The test waits
    // for it for at most 20 seconds.
    text.start(u"pdftotext"_s, { u"-layout"_s, pdf, u"-"_s });
    ASSERT_TRUE(text.waitForFinished(20000));
    QStringList printed;
    // Empty lines are dropped, so the indices below count only lines with text.
    for (const QString &line : QString::fromUtf8(text.readAllStandardOutput()).split(u'\n'))
        if (!line.trimmed().isEmpty())
            printed << line.trimmed();
    ASSERT_GE(printed.size(), 6) << printed.join(u'|').toStdString();
    EXPECT_EQ(printed[0], u"Kestrune - Merkzettel"_s);
    EXPECT_EQ(printed[1], rule);
    EXPECT_EQ(printed[2], notes[0]);
    EXPECT_EQ(printed[3], notes[1]);
    EXPECT_EQ(printed[4], rule);
    // The printed date is the time of printing, so only today's day is compared.
    EXPECT_TRUE(printed[5].startsWith(
            u"Ausdruck vom: "_s + QDate::currentDate().toString(u"dd.MM.yyyy"_s)))
            << printed[5].toStdString();
    EXPECT_TRUE(printed.last().contains(u"Kestrune-Entwickler"_s));
    closeNotepad();
}

// Answers the mail request as a case needs: a status and a body, or nothing at all.
class NotepadMailFaultTest : public NotepadTest {
protected:
    // The fixture server answers the mail requests.
    void SetUp() override
    {
        NotepadTest::SetUp();
        // The route reads the reply the current case stored. An empty reply means hold the
        // connection and never answer.
        server.route("/sendeMerkzettel.php", [this](const auto &, auto &c) {
            std::string reply;
            {
                std::lock_guard lock(m_mutex);
                reply = m_reply;
            }
            if (reply.empty()) {
                c.hold(); // a service that never answers
                return;
            }
            c.send(reply);
        });
        // A fatal failure inside the base SetUp only returns from that function, so it is checked
        // here before the window is used.
        if (HasFatalFailure())
            return;
        // The program is restarted with the fixture server as its service base, so the mail goes
        // there.
        restart(QString::fromStdString(server.url("")));
        ASSERT_TRUE(db().replaceNotepad({ u"04.12.2026 21:40:05 # Artist - Title"_s }));
    }
    void answer(int status, const std::string &body)
    {
        std::lock_guard lock(m_mutex);
        // "-" stores an empty reply, which the route turns into silence. Any other body becomes a
        // full HTTP answer with its length.
        m_reply = body == "-" ? std::string()
                              : "HTTP/1.0 " + std::to_string(status) + " X\r\nContent-Length: "
                        + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    test::FixtureServer server;
    std::mutex m_mutex;
    std::string m_reply; // guarded by m_mutex
};

TEST_F(NotepadMailFaultTest, OnlyStatus200WithExactlyOKIsSuccess)
{
    frmMerkzettel *w = openNotepad();
    w->setMailLimits({ 2000, 1500, 64 * 1024 });
    w->txtMail()->setText(u"kein-at.example.org"_s);
    // The address has no '@'. The click must end at the check and send no request.
    w->btnSendMail()->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, u"Bitte geben Sie eine gültige E-Mail-Adresse ein!"_s);
    EXPECT_EQ(messages[0].buttons, 16);
    EXPECT_EQ(messages[0].title, u"Fehler!"_s);
    EXPECT_EQ(server.hits("/sendeMerkzettel.php"), 0) << "an invalid address is never sent";

    struct Case {
        int status;
        std::string body; // "-": no answer within the time-out
        bool sent;
    };
    // Only status 200 with the body exactly "OK" counts as sent. A trailing blank or newline,
    // lower case, another status or no answer at all fails.
    const Case cases[] = { { 200, "OK", true }, { 200, "OK ", false }, { 200, "ok", false },
        { 200, "OK\n", false }, { 500, "OK", false }, { 403, "Zugang verweigert", false },
        { 200, "-", false } };
    w->txtMail()->setText(u"Hoerer_1@Example.org"_s);
    for (const Case &c : cases) {
        messages.clear();
        answer(c.status, c.body);
        w->btnSendMail()->click();
        ASSERT_EQ(messages.size(), 1) << c.body;
        EXPECT_EQ(messages[0].text,
                c.sent ? u"Merkzettel erfolgreich gesendet"_s
                       : u"Merkzettel konnte nicht gesendet werden!"_s)
                << c.status << " " << c.body;
        EXPECT_EQ(messages[0].buttons, c.sent ? 64 : 16);
        EXPECT_EQ(messages[0].title, c.sent ? u"E-Mail versendet"_s : u"Fehler!"_s);
        EXPECT_EQ(w->entries().size(), 1) << "the list stays as it was";
    }
    // Every click made one request. A failure is not retried within the same click.
    EXPECT_EQ(server.hits("/sendeMerkzettel.php"), int(std::size(cases)));
    const test::FixtureServer::Request request = server.requests().back();
    // The mail goes out as a form-encoded POST.
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    closeNotepad();
}

TEST_F(NotepadMailFaultTest, TheServicesReasonIsShownWhereItGivesOne)
{
    frmMerkzettel *w = openNotepad();
    w->setMailLimits({ 2000, 1500, 64 * 1024 });
    w->txtMail()->setText(u"Hoerer_1@Example.org"_s);
    const std::string confirm = "Bitte zuerst die E-Mail-Adresse bestätigen: Ein Link dazu wurde "
                                "an diese Adresse geschickt.";
    struct Case {
        int status;
        std::string body;
        QString shown;
    };
    // Plain-text bodies of 202 and 429 are shown to the user as they are. An HTML page with 503
    // and a plain body with 500 give the generic failure instead.
    const Case cases[] = {
        { 202, confirm, QString::fromStdString(confirm) },
        { 429, "Zu viele Merkzettel in der letzten Stunde.",
                u"Zu viele Merkzettel in der letzten Stunde."_s },
        { 503, "<html>Service Unavailable</html>", u"Merkzettel konnte nicht gesendet werden!"_s },
        { 500, "Interner Fehler", u"Merkzettel konnte nicht gesendet werden!"_s },
    };
    for (const Case &c : cases) {
        messages.clear();
        answer(c.status, c.body);
        w->btnSendMail()->click();
        ASSERT_EQ(messages.size(), 1) << c.status;
        EXPECT_EQ(messages[0].text, c.shown) << c.status;
        EXPECT_EQ(w->entries().size(), 1) << "the list stays as it was";
    }
    closeNotepad();
}

#ifdef KESTRUNE_SERVER_BIN
TEST_F(NotepadTest, MailThroughKestruneServer)
{
    QTemporaryDir serviceRoot;
    ServerProcess server;
    // The service runs from a fresh root, where it keeps its outbox database.
    ASSERT_TRUE(server.start(serviceRoot.path()));
    // The outbox is changed and read directly. An address entered with a confirmation time counts
    // as confirmed by its owner.
    const QString outbox = serviceRoot.filePath(u"outbox.sqlite"_s);
    // The service mails only to addresses their owners confirmed: this one was.
    sql(outbox,
            u"INSERT INTO adressen (empfaenger, angefragt, bestaetigt, zuletzt)"
            " VALUES ('hoerer@example.org', '2026-12-01T00:00:00Z', '2026-12-01T00:00:00Z',"
            " '2026-12-01T00:00:00Z')"_s);
    restart(server.url(""));
    // Characters a form body must carry unchanged, and a line that is not Latin-1.
    const QStringList notes { u"04.12.2026 21:40:05 # A & B + C = 100%"_s,
        u"04.12.2026 21:44:10 # Zweiter Künstler - Lied ☺"_s };
    // The first note holds '&', '+', '=' and '%', which a form body must escape. The second holds
    // a character outside Latin-1.
    ASSERT_TRUE(db().replaceNotepad(notes));

    frmMerkzettel *w = openNotepad();
    w->txtMail()->setText(u"hoerer@example.org"_s);
    w->btnSendMail()->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, u"Merkzettel erfolgreich gesendet"_s);
    EXPECT_EQ(messages[0].title, u"E-Mail versendet"_s);
    const QList<QStringList> stored = sql(outbox, u"SELECT empfaenger, notizen FROM merkzettel"_s);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0][0], u"hoerer@example.org"_s);
    // Each note arrives on its own line with a trailing newline, unchanged.
    EXPECT_EQ(stored[0][1], notes[0] + u'\n' + notes[1] + u'\n') << "arrived as noted";
    closeNotepad();

    // The service wants another code than the one this program has.
    store->setValue(u"Merkzettel/Zugangscode"_s, u"Anders"_s);
    // The access code in the settings is changed, and the program is restarted to use it.
    restart(server.url(""));
    messages.clear();
    w = openNotepad();
    w->txtMail()->setText(u"hoerer@example.org"_s);
    w->btnSendMail()->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, u"Merkzettel konnte nicht gesendet werden!"_s);
    // The rejected mail leaves the outbox with the one earlier entry.
    EXPECT_EQ(sql(outbox, u"SELECT count(*) FROM merkzettel"_s), QList<QStringList> { { u"1"_s } });
    closeNotepad();

    // An address not yet confirmed: the service says what to do, in German.
    QString message;
    // An unconfirmed address fails, and the service's German instruction comes back through the
    // message pointer.
    EXPECT_FALSE(SendNotepad({ server.url("/sendeMerkzettel.php"), u"Tolve73"_s },
            u"neu@example.org"_s, notes[0] + u'\n', &message));
    EXPECT_EQ(message,
            u"Bitte zuerst die E-Mail-Adresse bestätigen: Ein Link dazu wurde an diese Adresse"
            " geschickt."_s);
    // The service must exit cleanly, with code 0.
    EXPECT_EQ(server.stop(), 0);
}
#endif

} // namespace
