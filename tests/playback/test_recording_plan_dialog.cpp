// The dialog "Aufnahme planen" driven offscreen against a station list in a temporary
// folder, on a fixed clock.

#include "FixtureDb.h"
#include "MessageBox.h"
#include "RecordingPlanStore.h"
#include "frmAufnahmePlan.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

using Repeat = PlannedRecording::Repeat;

// Every test date lies in December 2026, so a day number alone places it: the 8th is a Tuesday,
// the 9th a Wednesday and the 1st the Tuesday one week earlier.
QDateTime at(int day, int hour, int minute = 0)
{
    // December 2026: the 7th is a Monday.
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute));
}

// Each test gets its own temporary folder with a fixture list file, a store on that file, a clock
// returning m_now and a message handler, so no test sees another's plans or messages.
class PlanDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The fixture file is written before the store, built on the same path, is asked to ensure
        // its plan table.
        ASSERT_TRUE(writeFixtureDb(m_path, {}));
        ASSERT_TRUE(m_store.ensureTable()) << m_store.lastError().toStdString();
        // Each message the dialog would show is recorded and answered with OK instead of blocking
        // on a modal box, so a test can demand no messages or exactly the expected text.
        MessageBox::setHandler([this](const MessageBox::Request &r) {
            m_messages.append(r.text);
            return MessageBox::kOk;
        });
    }
    // An empty handler is set back so nothing calls into this fixture's lambda after the fixture
    // is gone.
    void TearDown() override { MessageBox::setHandler({}); }

    std::unique_ptr<frmAufnahmePlan> open()
    {
        // Number 2 is passed as the current station, which is why a new plan starts with "Jazz
        // FM"; the clock lambda reads m_now on each call.
        auto dialog = std::make_unique<frmAufnahmePlan>(m_store,
                QList<frmAufnahmePlan::StationChoice> {
                        { 1, u"Radio Süd"_s }, { 2, u"Jazz FM"_s }, { 900, u"Mein Eigener"_s } },
                qint16(2), [this] { return m_now; });
        dialog->show();
        return dialog;
    }

    // Reads the store afresh and picks the plan with this id; a missing id or failed read yields a
    // default-built plan, which the tests treat as gone by checking its id.
    PlannedRecording stored(qint64 id)
    {
        for (const PlannedRecording &p : m_store.read().value_or(QList<PlannedRecording>())) {
            if (p.id == id)
                return p;
        }
        return {};
    }

    // Adds a plan straight through the store, past the dialog's checks; a failed add leaves id 0
    // and fails the test without stopping it.
    PlannedRecording planned(qint16 nr, const QString &name, const QDateTime &start, int minutes,
            Repeat repeat = Repeat::Once)
    {
        PlannedRecording p;
        p.stationNr = nr;
        p.stationName = name;
        p.start = start;
        p.minutes = minutes;
        p.repeat = repeat;
        p.id = m_store.add(p).value_or(0);
        EXPECT_NE(p.id, 0) << m_store.lastError().toStdString();
        return p;
    }

    QTemporaryDir m_dir;
    QString m_path = m_dir.filePath(u"list.ksl"_s);
    RecordingPlanStore m_store { m_path };
    // Monday the 7th at 10:07: the next full quarter hour is 10:15, and a plan on the 7th from
    // 9:00 to 10:00 has already ended.
    QDateTime m_now = at(7, 10, 7);
    QStringList m_messages;
};

TEST_F(PlanDialog, OpensWithANewPlanForTheCurrentStation)
{
    auto dialog = open();
    EXPECT_EQ(dialog->windowTitle(), u"Aufnahme planen"_s);
    EXPECT_EQ(dialog->txtSender()->text(), u"Jazz FM"_s);
    EXPECT_EQ(dialog->dtBeginn()->dateTime(), at(7, 10, 15)) << "the next full quarter hour";
    EXPECT_EQ(dialog->spnDauer()->value(), 60);
    EXPECT_EQ(dialog->cboWiederholung()->currentText(), u"Einmal"_s);
    EXPECT_TRUE(dialog->optTitelweise()->isChecked());
    EXPECT_TRUE(dialog->btnSpeichern()->isDefault());
    EXPECT_FALSE(dialog->btnLoeschen()->isEnabled()) << "nothing marked";

    // The weekday boxes count for weekly plans only.
    for (int index : { 0, 2, 1, 2, 0 }) {
        // The order 0, 2, 1, 2, 0 enters the weekly entry (index 2) from both other entries and
        // leaves it to both, so the boxes must follow every change, not only the first.
        dialog->cboWiederholung()->setCurrentIndex(index);
        for (int d = 1; d <= 7; ++d)
            EXPECT_EQ(dialog->chkTag(d)->isEnabled(), index == 2) << index << " day " << d;
    }
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u" | "_s).toStdString();

    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible()) << "Escape closes";
}

TEST_F(PlanDialog, SavedPlansAreStoredAndListed)
{
    // One plan typed into the form, with what the store must then hold and the line the list must
    // show for it.
    struct Case {
        QString typed;
        QDateTime start;
        int minutes;
        Repeat repeat;
        QList<int> days;
        bool oneFile;
        qint16 nr;
        quint8 weekdays;
        QString line;
    };
    // The second case, typed in lower case with spaces around it, still resolves to station 1, and
    // its checked day 1 is dropped as the plan is daily; the third checks days 1 and 3 and expects
    // bit d−1 set for each, 0b0000101. The daily line carries "ab 08.12.2026" as its start lies
    // after the clock; the daily plan of the next test, begun on the 1st, is listed without it.
    const QList<Case> cases = {
        { u"Jazz FM"_s, at(24, 18), 90, Repeat::Once, {}, false, 2, 0,
                u"einmal 24.12.2026 18:00–19:30 · Jazz FM · titelweise"_s },
        { u" radio süd "_s, at(8, 6), 60, Repeat::Daily, { 1 }, false, 1, 0,
                u"täglich 06:00–07:00 ab 08.12.2026 · Radio Süd · titelweise"_s },
        { u"Radio Süd"_s, at(7, 20), 60, Repeat::Weekly, { 1, 3 }, false, 1, 0b0000101,
                u"Mo, Mi 20:00–21:00 · Radio Süd · titelweise"_s },
        { u"Mein Eigener"_s, at(10, 12), 30, Repeat::Once, {}, true, 900, 0,
                u"einmal 10.12.2026 12:00–12:30 · Mein Eigener · eine Datei"_s },
    };
    auto dialog = open();
    QSignalSpy changed(dialog.get(), &frmAufnahmePlan::plansChanged);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // The form is cleared for each case, so each save adds a plan instead of changing the one
        // the previous case left loaded.
        dialog->btnNeu()->click();
        dialog->txtSender()->setText(c.typed);
        dialog->dtBeginn()->setDateTime(c.start);
        dialog->spnDauer()->setValue(c.minutes);
        dialog->cboWiederholung()->setCurrentIndex(int(c.repeat));
        for (int d : c.days)
            dialog->chkTag(d)->setChecked(true);
        (c.oneFile ? dialog->optEineDatei() : dialog->optTitelweise())->setChecked(true);
        // Counted before each save, so each save must emit plansChanged exactly once.
        const int before = changed.size();
        dialog->btnSpeichern()->click();
        EXPECT_EQ(changed.size(), before + 1);

        // After a save the form keeps the stored plan loaded; its id is how the test finds it in
        // the store.
        const qint64 id = dialog->loadedId();
        ASSERT_NE(id, 0);
        const PlannedRecording got = stored(id);
        EXPECT_EQ(got.stationNr, c.nr);
        EXPECT_EQ(got.start, c.start);
        EXPECT_EQ(got.minutes, c.minutes);
        EXPECT_EQ(got.repeat, c.repeat);
        EXPECT_EQ(got.weekdays, c.weekdays) << "days count for weekly plans only";
        EXPECT_EQ(got.byTitle, !c.oneFile);
        ASSERT_NE(dialog->lstPlaene()->currentItem(), nullptr) << "the stored plan is marked";
        EXPECT_EQ(dialog->lstPlaene()->currentItem()->text(), c.line);
    }
    EXPECT_EQ(m_store.read()->size(), cases.size());
    EXPECT_EQ(dialog->lstPlaene()->count(), cases.size());
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u" | "_s).toStdString();
}

TEST_F(PlanDialog, AChosenPlanIsChangedInPlaceAndRemoved)
{
    // A daily plan begun on the 1st whose 6:00 run on the 7th is already marked; changing it must
    // keep that mark.
    const PlannedRecording daily = planned(1, u"Radio Süd"_s, at(1, 6), 60, Repeat::Daily);
    ASSERT_TRUE(m_store.markRun(daily.id, at(7, 6)));
    // Runs beside it: the plan being changed must not count against itself.
    const PlannedRecording other = planned(2, u"Jazz FM"_s, at(9, 6, 15), 30);
    // Counted once, the daily plan and other run together on the 9th from 6:15 to 6:45, which is
    // allowed; counted twice they would be three.
    auto dialog = open();
    QSignalSpy changed(dialog.get(), &frmAufnahmePlan::plansChanged);
    ASSERT_EQ(dialog->lstPlaene()->count(), 2);
    EXPECT_EQ(dialog->lstPlaene()->item(0)->text(),
            u"täglich 06:00–07:00 · Radio Süd · titelweise"_s);

    // Marking a row loads its plan into the form; row 0 is the daily plan, as checked above.
    dialog->lstPlaene()->setCurrentRow(0);
    EXPECT_EQ(dialog->loadedId(), daily.id);
    EXPECT_EQ(dialog->txtSender()->text(), u"Radio Süd"_s);
    EXPECT_EQ(dialog->dtBeginn()->dateTime(), at(1, 6));
    EXPECT_EQ(dialog->cboWiederholung()->currentIndex(), int(Repeat::Daily));
    dialog->spnDauer()->setValue(45);
    dialog->optEineDatei()->setChecked(true);
    dialog->btnSpeichern()->click();
    // Still two plans, so the save updated the loaded id rather than adding a copy.
    ASSERT_EQ(m_store.read()->size(), 2) << "changed, not added";
    const PlannedRecording got = stored(daily.id);
    EXPECT_EQ(got.minutes, 45);
    EXPECT_FALSE(got.byTitle);
    EXPECT_EQ(got.lastRun, at(7, 6)) << "this morning's run does not come again";
    EXPECT_EQ(changed.size(), 1);

    dialog->lstPlaene()->setCurrentRow(1);
    dialog->btnLoeschen()->click();
    const auto left = m_store.read();
    ASSERT_EQ(left->size(), 1);
    EXPECT_EQ(left->front().id, daily.id);
    EXPECT_EQ(dialog->lstPlaene()->count(), 1);
    EXPECT_EQ(dialog->loadedId(), 0) << "the form is free for a new plan";
    EXPECT_EQ(stored(other.id).id, 0);
    EXPECT_EQ(changed.size(), 2);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u" | "_s).toStdString();
}

TEST_F(PlanDialog, RefusalsStoreNothingAndSayWhy)
{
    // Radio Süd runs on Tuesday the 8th from 20:00 to 21:00 and Jazz FM daily from 19:30 to 21:30,
    // so from 20:00 to 21:00 on the 8th two plans already run.
    planned(1, u"Radio Süd"_s, at(8, 20), 60);
    planned(2, u"Jazz FM"_s, at(7, 19, 30), 120, Repeat::Daily);
    struct Case {
        QString station;
        QDateTime start;
        int minutes;
        Repeat repeat;
        QString message; // empty: stored
    };
    // "Süd" is refused although the completer offers Radio Süd for it; 9:00 plus 60 minutes on the
    // 7th ends at 10:00, before the clock's 10:07; a weekly plan from Tuesday the 1st at 20:30
    // first clashes on the 8th at 20:30; the daily 8:00 to 8:30 plan overlaps nothing; and 21:00
    // on the 8th meets only Jazz FM, as Radio Süd ends at 21:00.
    const QList<Case> cases = {
        { u"Radio Nord"_s, at(9, 10), 30, Repeat::Once,
                u"Bitte einen Sender aus der Liste wählen."_s },
        { u"Süd"_s, at(9, 10), 30, Repeat::Once, u"Bitte einen Sender aus der Liste wählen."_s },
        { u"Radio Süd"_s, at(7, 9), 60, Repeat::Once,
                u"Das Ende dieser Aufnahme liegt in der Vergangenheit. Bitte einen späteren "
                "Beginn wählen."_s },
        { u"Mein Eigener"_s, at(8, 20, 15), 30, Repeat::Once,
                u"Zu dieser Zeit laufen schon zwei geplante Aufnahmen (am 08.12.2026 um 20:15). "
                "Mehr als zwei gleichzeitig sind nicht möglich."_s },
        { u"Mein Eigener"_s, at(1, 20, 30), 10, Repeat::Weekly,
                u"Zu dieser Zeit laufen schon zwei geplante Aufnahmen (am 08.12.2026 um 20:30). "
                "Mehr als zwei gleichzeitig sind nicht möglich."_s },
        // Counterparts that do fit: a daily run begun in the past, the third after the first.
        { u"Mein Eigener"_s, at(1, 8), 30, Repeat::Daily, {} },
        { u"Mein Eigener"_s, at(8, 21), 15, Repeat::Once, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.station.toStdString() + " " + c.start.toString().toStdString());
        // Taken before each case because stored cases stay in the store and count against later
        // ones.
        const qsizetype before = m_store.read()->size();
        auto dialog = open();
        QSignalSpy changed(dialog.get(), &frmAufnahmePlan::plansChanged);
        // Cleared after opening, so only what save reports is compared.
        m_messages.clear();
        dialog->txtSender()->setText(c.station);
        dialog->dtBeginn()->setDateTime(c.start);
        dialog->spnDauer()->setValue(c.minutes);
        dialog->cboWiederholung()->setCurrentIndex(int(c.repeat));
        // save returns true exactly for the cases without a message, those that must be stored.
        EXPECT_EQ(dialog->save(), c.message.isEmpty());
        EXPECT_EQ(m_messages, c.message.isEmpty() ? QStringList() : QStringList { c.message });
        EXPECT_EQ(m_store.read()->size(), before + (c.message.isEmpty() ? 1 : 0));
        EXPECT_EQ(changed.size(), c.message.isEmpty() ? 1 : 0);
    }
}

TEST_F(PlanDialog, TheStationIsFoundByAnyPartOfItsName)
{
    auto dialog = open();
    QLineEdit *edit = dialog->txtSender();
    edit->clear();
    edit->setFocus();
    // Types text into the field and returns the names the completer then offers, in its model's
    // order.
    const auto offered = [&](const QString &typed) {
        edit->clear();
        // Typed one key at a time; keyClicks knows no umlauts.
        for (const QChar ch : typed)
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QStringList names;
        // The completion model holds only the rows matching what was typed, so its rows are the
        // offered names.
        const QAbstractItemModel *model = dialog->senderCompleter()->completionModel();
        for (int row = 0; row < model->rowCount(); ++row)
            names << model->index(row, 0).data().toString();
        return names;
    };
    // Matching ignores case, umlauts included, and finds the text anywhere in a name; text found
    // in no name offers nothing.
    EXPECT_EQ(offered(u"süd"_s), QStringList { u"Radio Süd"_s });
    EXPECT_EQ(offered(u"SÜD"_s), QStringList { u"Radio Süd"_s });
    EXPECT_EQ(offered(u"eige"_s), QStringList { u"Mein Eigener"_s });
    EXPECT_TRUE(offered(u"Nord"_s).isEmpty());
}

TEST_F(PlanDialog, AListThatCannotBeReadOrWrittenIsReported)
{
    planned(1, u"Radio Süd"_s, at(8, 20), 60);
    {
        // Scoped to this block, so the count after it reads the list once the helper is gone.
        ReadOnlyFile readOnly(m_path);
        if (!readOnly.ok())
            GTEST_SKIP() << "no way to make the file read-only here";
        auto dialog = open();
        ASSERT_EQ(dialog->lstPlaene()->count(), 1);
        // A free later start on the 9th, so the only refusal left is the failing write.
        dialog->dtBeginn()->setDateTime(at(9, 10));
        EXPECT_FALSE(dialog->save());
        ASSERT_EQ(m_messages.size(), 1);
        EXPECT_TRUE(m_messages.front().startsWith(
                u"Die geplante Aufnahme konnte nicht gespeichert werden: "_s))
                << m_messages.front().toStdString();
    }
    EXPECT_EQ(m_store.read()->size(), 1);

    m_messages.clear();
    const QString bare = m_dir.filePath(u"older.ksl"_s); // a list from before the plans
    ASSERT_TRUE(writeFixtureDb(bare, {}));
    // With the plan table dropped the store cannot read plans, as in a list written before plans
    // existed.
    ASSERT_TRUE(dropPlanTable(bare));
    RecordingPlanStore older(bare);
    // Never shown: the read failure is reported while the dialog is being built, and it lists no
    // plans.
    frmAufnahmePlan dialog(older, { { 1, u"Radio Süd"_s } }, 1, [this] { return m_now; });
    EXPECT_EQ(
            m_messages, QStringList { u"Die geplanten Aufnahmen können nicht gelesen werden."_s });
    EXPECT_EQ(dialog.lstPlaene()->count(), 0);
}

} // namespace
