// The main window from the keyboard alone: the Tab order over every control, the list's
// Return that plays (heard on the null sink's monitor), the window's keys, the menus on
// the context-menu key, and the focus that follows play and stop. The stations play
// from a stream server of our own on 127.0.0.1.
#include "../audio/SinkRecorder.h"
#include "../desktop/DesktopFixture.h"
#include "KeyboardAccess.h"
#include "Knob.h"
#include "NotepadController.h"
#include "PresetButtons.h"
#include "frmBilder.h"
#include "frmFestsender.h"
#include "frmMerkzettel.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace {

class KeyboardTest : public DesktopFixture {
protected:
    void SetUp() override
    {
        DesktopFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        if (qEnvironmentVariableIsSet("KESTRUNE_TEST_PULSE"))
            env.audioDevice = -1; // the test command's null sink: what plays is heard
        restart();
        show();
    }

    void show()
    {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // The control that has the focus, by the name of the control the user sees (a
    // selector's text part stands for its selector).
    QString focusName() const
    {
        QWidget *w = QApplication::focusWidget();
        if (w && w->objectName().isEmpty() && w->parentWidget())
            w = w->parentWidget();
        return w ? w->objectName() : QStringLiteral("(keine)");
    }

    // A key as the keyboard sends it: down to the control with the focus, up to the one
    // that has it then (a key can move the focus).
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const auto target = [this] {
            QWidget *w = QApplication::focusWidget();
            return w ? w : static_cast<QWidget *>(window.get());
        };
        const bool printable =
                k >= 0x20 && k < 0x7f && !(mods & (Qt::ControlModifier | Qt::AltModifier));
        const QString text = printable ? QString(QChar(k)).toLower() : QString();
        QTest::sendKeyEvent(QTest::Press, target(), Qt::Key(k), text, mods);
        QTest::sendKeyEvent(QTest::Release, target(), Qt::Key(k), text, mods);
    }

    void markRow(qint16 nr)
    {
        QTreeView *list = window->ListView1();
        const int row = window->stationList()->model()->rowOfNr(nr);
        list->setCurrentIndex(
                window->stationList()->model()->index(row, StationListModel::SenderName));
        list->setFocus();
    }
};

} // namespace

TEST_F(KeyboardTest, TabVisitsEveryControlInTheOrderItStands)
{
    // Every control usable, as while a station plays with all presets set.
    for (QToolButton *b : window->findChildren<QToolButton *>())
        b->setEnabled(true);
    const QStringList order = { u"MyButton8"_s, u"MyButton7"_s, u"MyButton6"_s, u"Command4"_s,
        u"Command2"_s, u"MyButton2"_s, u"btnRecord"_s, u"btnFavorit"_s, u"Command1"_s, u"btnWeb"_s,
        u"btnExplorer"_s, u"Knob1"_s, u"Knob2"_s, u"btnMemo1"_s, u"btnMemo2"_s, u"btnMemo3"_s,
        u"btnMemo4"_s, u"btnMemo5"_s, u"btnMemo6"_s, u"btnFestsender"_s, u"MyButton3"_s,
        u"btnMekzettel"_s, u"MyButton4"_s, u"MyButton5"_s, u"txtSuche"_s, u"cboFiltern"_s,
        u"cboGenre"_s, u"cboLand"_s, u"cboSortieren"_s, u"ListView1"_s, u"btnRunter"_s };

    window->MyButton8()->setFocus(Qt::TabFocusReason);
    QStringList forward { focusName() };
    for (qsizetype i = 0; i < order.size(); ++i) {
        key(Qt::Key_Tab);
        forward << focusName();
    }
    EXPECT_EQ(forward.mid(0, order.size()), order);
    EXPECT_EQ(forward.last(), order.first()) << "and round again";

    QStringList backward;
    for (qsizetype i = 0; i < order.size(); ++i) {
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        backward.prepend(focusName());
    }
    EXPECT_EQ(backward, order);
}

TEST_F(KeyboardTest, ReturnInTheListPlaysTheMarkedStationAndTheFocusFollowsPlayAndStop)
{
    test::SinkRecorder sink;
    if (env.audioDevice != -1 || !sink.running())
        GTEST_SKIP() << "needs the test command's null sink";
    EXPECT_EQ(focusName(), u"ListView1") << "the window starts in the list";
    markRow(3);
    ASSERT_EQ(window->station().Nr, 1) << "marking alone chooses nothing";
    const std::size_t before = sink.frames();
    key(Qt::Key_Return);
    EXPECT_EQ(window->station().Nr, 3);
    ASSERT_TRUE(waitFor([&] { return playing(); }, 10000));
    EXPECT_TRUE(waitFor([&] { return sink.firstSound(before) != std::string::npos; }, 5000))
            << "the station is heard";
    EXPECT_EQ(focusName(), u"ListView1") << "Return leaves the focus in the list";

    // Stop from the keyboard: on the stop button, Space; play comes back with the focus.
    window->btnStop()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return stopped(); }, 5000));
    EXPECT_EQ(focusName(), u"MyButton2");
    key(Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return playing(); }, 10000));
    EXPECT_TRUE(waitFor([&] { return focusName() == u"btnStop"; }, 2000))
            << focusName().toStdString();

    // The media key and Space where no control takes it (the knob) stop and play.
    key(Qt::Key_MediaTogglePlayPause);
    ASSERT_TRUE(waitFor([&] { return stopped(); }, 5000));
    window->Knob2()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    EXPECT_TRUE(waitFor([&] { return playing(); }, 10000));
    EXPECT_EQ(focusName(), u"Knob2") << "a key from elsewhere leaves the focus where it was";
}

TEST_F(KeyboardTest, TheWindowsKeysReachTheirControls)
{
    window->Knob1()->setValue(50);

    key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(focusName(), u"txtSuche");
    key(Qt::Key_R);
    key(Qt::Key_A);
    ASSERT_EQ(window->txtSuche()->text(), u"ra");
    key(Qt::Key_Return);
    EXPECT_EQ(focusName(), u"ListView1") << "Return in the search goes on to the stations found";
    ASSERT_GT(window->ListView1()->selectionModel()->selectedRows().size(), 0)
            << "the first marked";

    struct Volume {
        int key;
        Qt::KeyboardModifiers mods;
        int expected;
    };
    for (const Volume &v : { Volume { Qt::Key_Plus, Qt::NoModifier, 55 },
                 Volume { Qt::Key_Up, Qt::ControlModifier, 60 },
                 Volume { Qt::Key_Minus, Qt::NoModifier, 55 },
                 Volume { Qt::Key_Down, Qt::ControlModifier, 50 } }) {
        key(v.key, v.mods);
        EXPECT_EQ(window->Knob1()->value(), v.expected) << v.key;
    }
    EXPECT_EQ(window->lblVol()->text(), u"50 %");

    // Ctrl+R records while a station plays.
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return playing(); }, 10000));
    key(Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return window->btnRecord()->isChecked(); }, 2000));
    key(Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return !window->btnRecord()->isChecked(); }, 2000));

    // Ctrl+D: the playing station becomes a favourite, or stops being one.
    const bool favourite = window->station().Favorit;
    answers << MessageBox::kYes; // asked when it was one
    key(Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return window->station().Favorit != favourite; }, 2000));

    // Ctrl+N notes the running title; Ctrl+M opens the notepad; Escape closes it.
    ASSERT_TRUE(waitFor([&] { return window->lblSong()->text().contains(u"Lied"); }, 5000));
    key(Qt::Key_N, Qt::ControlModifier);
    frmMerkzettel *notepad = nullptr;
    EXPECT_TRUE(waitFor([&] { return (notepad = window->notepad()->window()) != nullptr; }, 2000));
    ASSERT_NE(notepad, nullptr);
    EXPECT_EQ(notepad->lstMerkzettel()->count(), 1);
    EXPECT_TRUE(notepad->lstMerkzettel()->item(0)->text().contains(u"Lied"));
    QTest::keyClick(notepad, Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return window->notepad()->window() == nullptr; }, 2000));
    show();
    key(Qt::Key_M, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return window->notepad()->window() != nullptr; }, 2000));
    window->notepad()->window()->close();
    show();

    // F1: the help in the browser.
    opened.clear();
    key(Qt::Key_F1);
    EXPECT_TRUE(waitFor([&] { return !opened.isEmpty(); }, 2000));
}

TEST_F(KeyboardTest, APresetIsStoredAndPlayedFromTheKeyboard)
{
    markRow(3);
    key(Qt::Key_Return); // plays station 3, the current station from now on
    ASSERT_TRUE(waitFor([&] { return playing(); }, 10000));
    window->btnFestsender()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    frmFestsender *assign = window->presets()->assignWindow();
    ASSERT_NE(assign, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(assign));
    EXPECT_TRUE(waitFor([&] { return focusName() == u"lstvFestsender"; }, 2000))
            << "the window opens in its slot list";
    key(Qt::Key_Home); // slot 1
    key(Qt::Key_Down); // slot 2
    ASSERT_EQ(assign->selectedSlot(), 2);
    key(Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return window->presets()->assignWindow() == nullptr; }, 2000));
    EXPECT_EQ(window->btnMemo(2)->accessibleName(), u"Festsender 2 – Zebra");
    show();

    markRow(1);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return playing() && window->station().Nr == 1; }, 10000));
    key(Qt::Key_2, Qt::AltModifier);
    EXPECT_TRUE(
            waitFor([&] { return window->AktNr() == 3 && window->btnMemo(2)->isChecked(); }, 5000));

    // Escape closes the window unused.
    window->btnFestsender()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    ASSERT_NE(window->presets()->assignWindow(), nullptr);
    ASSERT_TRUE(waitFor([&] { return focusName() == u"lstvFestsender"; }, 2000));
    key(Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return window->presets()->assignWindow() == nullptr; }, 2000));
}

TEST_F(KeyboardTest, MenusOpenOnTheContextMenuKeyAndShiftF10)
{
    for (const auto &[k, mods] : { std::pair { Qt::Key_Menu, Qt::KeyboardModifiers() },
                 std::pair { Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier) } }) {
        // In the list: the marked row's menu, acting on that row.
        markRow(7);
        key(k, mods);
        QMenu *listMenu = window->pictures()->Menue();
        EXPECT_TRUE(waitFor([&] { return listMenu->isVisible(); }, 2000)) << k;
        EXPECT_EQ(window->station().Nr, 7);
        listMenu->close();
        markRow(1);
        window->Knob1()->setFocus(Qt::TabFocusReason);
        key(k, mods);
        EXPECT_TRUE(waitFor([&] { return window->windowMenu()->isVisible(); }, 2000)) << k;
        window->windowMenu()->close();
        show();
    }
}

TEST_F(KeyboardTest, TooltipsNameTheKeys)
{
    struct Case {
        QWidget *control;
        QString shown;
    };
    for (const Case &c : { Case { window->MyButton2(), u"Sender abspielen (Leertaste)"_s },
                 Case { window->btnRecord(), u"Aufnahme (Strg+R)"_s },
                 Case { window->btnMemo(3), u"Festsender (Alt+3)"_s },
                 Case { window->txtSuche(), u"Freie Text-Suche (Strg+F)"_s } }) {
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), c.control->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(c.control, &help);
        EXPECT_EQ(QToolTip::text().toStdString(), c.shown.toStdString());
        QToolTip::hideText();
    }
}
