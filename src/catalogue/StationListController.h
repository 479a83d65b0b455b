#pragma once

#include "StationDatabase.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QComboBox;
class QKeyEvent;
class QLineEdit;
class QTreeView;
class QWidget;
class StationListModel;

// The station list `ListView1` and the five controls that choose what it holds:
// `cboFiltern`, `cboGenre`, `cboLand`, `cboSortieren` and the search box `txtSuche`,
// with the count `txtCount`. The list always holds the result of exactly one choice
// (or the full list); a choice puts the other controls back to their neutral text.
//
// `ActiveFilterControl` names the control the user engaged last; it is set when the
// user enters a control (focus or mouse press), before the change, so that text the
// handlers write into the other controls starts no handler there. GUI thread only.
class StationListController : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QTreeView *ListView1 = nullptr;
        QComboBox *cboFiltern = nullptr;
        QComboBox *cboGenre = nullptr;
        QComboBox *cboLand = nullptr;
        QComboBox *cboSortieren = nullptr;
        QLineEdit *txtSuche = nullptr;
        QLineEdit *txtCount = nullptr;
        QWidget *Knob1 = nullptr; // takes the focus after a selector's refill
    };

    StationListController(const Controls &controls, StationDatabase &db,
            std::function<qint16()> currentNr, QObject *parent = nullptr);

    StationListModel *model() const { return m_model; }

    // Fills the list with all named stations. False when the database failed or the
    // statement found no row.
    bool FillStationList();
    // After stations were added, changed or deleted, or the catalogue was replaced: the
    // list again shows what the selectors and the search box say, from the list as it
    // now is.
    void RefreshList();
    // Selects the current station's row and scrolls to it; nothing when not listed.
    void SelectCurrentStation();

    QString ActiveFilterControl() const { return m_active; }
    void setActiveFilterControl(const QString &name) { m_active = name; }

    // Whether a control shows the green "this choice is active" colour.
    static bool isHighlighted(const QWidget *control);

    // The change handlers, public so tests can drive them as the events would.
    void cboFiltern_Change();
    void cboGenre_Change();
    void cboLand_Change();
    void cboSortieren_Change();
    void txtSuche_KeyDown();
    void txtSuche_KeyUp();

signals:
    // A row was clicked with the left button / released with the right button.
    void rowClicked(qint16 nr);
    void rowRightClicked(qint16 nr, const QPoint &globalPos);
    void rowDoubleClicked(qint16 nr);
    // Return, Enter or Space on the marked row: it is to be played.
    void rowActivated(qint16 nr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fill(const StationDatabase::ListResult &result);
    // A selector's refill: the rows, its colour, the count, the selection, the focus.
    void showChoice(QWidget *control, bool green, const StationDatabase::ListResult &result,
            bool selectCurrent);
    static QString choiceText(QComboBox *box, const QString &neutral);
    void writeCount();
    // The rows, the name column's width and the count.
    void showList(const StationDatabase::ListResult &result);
    // Keeps the query behind what the list shows, for RefreshList, and runs it.
    StationDatabase::ListResult shown(std::function<StationDatabase::ListResult()> query);
    void resetOthers(QWidget *except);
    void setNeutral(QComboBox *box, const QString &text);
    static void setHighlighted(QWidget *control, bool on);
    void deselectAll();
    int selectedRow() const;
    // The list's own keys: Return or Space plays the marked row, the context-menu key
    // and Shift+F10 open its menu as a right click does.
    bool listKeyEvent(QKeyEvent *event);

    Controls m_c;
    QWidget *m_viewport = nullptr; // the list's viewport
    StationDatabase &m_db;
    std::function<qint16()> m_currentNr;
    StationListModel *m_model = nullptr;
    QString m_active;
    std::function<StationDatabase::ListResult()> m_shown; // what the list shows
    bool m_inHandler = false; // text written by a handler must not re-enter it
};
