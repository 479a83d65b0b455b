// The selectors above the list, used as a user does: with the mouse, and while the
// list underneath changes.
#include "MainWindowFixture.h"

#include "StationListController.h"
#include "StationListModel.h"

#include <QAbstractItemView>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QWindow>

namespace {

class SelectorTest : public MainWindowFixture {};

} // namespace

TEST_F(SelectorTest, AClickOnTheTextOpensTheEntriesAndTheyStayOpen)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (QComboBox *box : { window->cboFiltern(), window->cboGenre(), window->cboLand(),
                 window->cboSortieren() }) {
        SCOPED_TRACE(box->objectName().toStdString());
        // Through the window system, as the X server sends them: with the entries open,
        // the release goes to them.
        QWindow *handle = window->windowHandle();
        const QPoint at = box->lineEdit()->mapTo(window.get(), box->lineEdit()->rect().center());
        QTest::mousePress(handle, Qt::LeftButton, {}, at);
        QTest::qWait(30);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, at);
        QTest::qWait(150);
        EXPECT_TRUE(box->view()->isVisible()) << "open after the click";
        box->hidePopup();
        QTest::qWait(50);
    }
}

TEST_F(SelectorTest, TheNeutralCountryEntryComesFirst)
{
    QComboBox *land = window->cboLand();
    ASSERT_GT(land->count(), 2);
    EXPECT_EQ(land->itemText(0), QStringLiteral("Land"));
    for (int i = 2; i < land->count(); ++i)
        EXPECT_LT(land->itemText(i - 1).compare(land->itemText(i), Qt::CaseInsensitive), 0) << i;
}

TEST_F(SelectorTest, ARefreshedListShowsTheChoiceAndTheSearchOnTheNewList)
{
    choose(window->cboGenre(), QStringLiteral("Rock"));
    ASSERT_EQ(listed(), QList<int>({ 1, 3 }));
    editDb(QStringLiteral("UPDATE liste SET genre = 'Rock' WHERE nr = 2"));
    editDb(QStringLiteral("UPDATE liste SET genre = 'Jazz' WHERE nr = 3"));
    window->stationList()->RefreshList();
    EXPECT_EQ(listed(), QList<int>({ 2, 1 }));
    EXPECT_EQ(window->txtCount()->text(), QStringLiteral("2 Sender"));
    EXPECT_EQ(window->cboGenre()->currentText(), QStringLiteral("Rock"));
    EXPECT_TRUE(StationListController::isHighlighted(window->cboGenre()));

    // The search box: its text stands, and the list shows its hits on the new list.
    QLineEdit *search = window->txtSuche();
    QFocusEvent focus(QEvent::FocusIn, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(search, &focus);
    QTest::keyClicks(search, QStringLiteral("zeb"));
    ASSERT_EQ(listed(), QList<int>({ 3 }));
    editDb(QStringLiteral("UPDATE liste SET sendername = 'Zebrafink' WHERE nr = 2"));
    window->stationList()->RefreshList();
    EXPECT_EQ(search->text(), QStringLiteral("zeb"));
    EXPECT_EQ(listed(), QList<int>({ 3, 2 }));
    EXPECT_EQ(window->txtCount()->text(), QStringLiteral("2 Sender"));
}
