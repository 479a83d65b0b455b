#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <functional>

class Player;
class PlayCounter;
class QLabel;
class QTimer;
class QToolButton;
class StationDatabase;
class StationListController;
class frmFestsender;

// The six preset buttons `btnMemo(1..6)` of the main window and `btnFestsender`, which
// opens the window that stores the current station on one of them. The assignments
// live in the settings row of the station database; each button keeps its station
// number as its tag (empty: unassigned, disabled). The buttons latch as one group: a
// preset click leaves only its own button down, a play from the list releases all
// six. GUI thread.
class PresetButtons : public QObject {
    Q_OBJECT
public:
    struct Controls {
        std::array<QToolButton *, 6> btnMemo {};
        QToolButton *btnFestsender = nullptr;
        QToolButton *Command1 = nullptr; // the booster button
        QLabel *lblOrt = nullptr;
        QWidget *Knob1 = nullptr; // takes the focus after a preset was stored
        QTimer *tmrProgress = nullptr;
        std::function<void()> emptyGauge; // ProgressBar1 to 0
    };
    // What a preset click and the assignment need of the main window.
    struct MainWindow {
        QWidget *window = nullptr;
        std::function<qint16()> currentNr;
        std::function<QString()> currentName;
        std::function<void(qint16)> setCurrentNr;
        std::function<void(const QString &)> setWebTag; // the station's web page (btnWeb)
        std::function<void(const QString &land, const QString &sprache, const QString &bild)>
                ShowStationDetails;
        std::function<void(qint16)> LoadStation;
    };

    PresetButtons(const Controls &controls, MainWindow mainWindow, StationDatabase &db,
            Player &player, StationListController &list, PlayCounter &counter,
            QObject *parent = nullptr);

    // Puts the stored assignments on the buttons (start-up) and makes them usable.
    void LoadFestsender();
    // A click on btnMemo(k), k = 1..6.
    void btnMemo_Click(int k);
    void btnFestsender_Click();
    // A play from the list: no preset button stays down.
    void releaseAll();

    // The station number btnMemo(k) starts, as text; empty when unassigned.
    QString tag(int k) const { return m_tags[k - 1]; }
    // The open assignment window; null when none is open.
    frmFestsender *assignWindow() const;

private:
    void assign(int slot, qint16 nr, const QString &name);
    // Tooltip and screen-reader name of btnMemo(k) for its station (empty: unassigned).
    void showAssignment(int k, const QString &name);

    Controls m_c;
    MainWindow m_main;
    StationDatabase &m_db;
    Player &m_player;
    StationListController &m_list;
    PlayCounter &m_counter;
    std::array<QString, 6> m_tags;
    QPointer<frmFestsender> m_assign;
};
