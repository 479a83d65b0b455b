#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class PlannedRecordings;
class frmAufnahmePlan;
class QAction;
class QLabel;
class QMenu;
class QWidget;
class Recorder;
class StationDatabase;

// The planned recordings in the main window: the menu entry that opens the planning
// window, the small red mark with the remaining time while one runs, and their
// messages in the status window. GUI thread.
class PlannedRecordingsControl : public QObject {
    Q_OBJECT
public:
    // The mark is a child of `window`; the entry goes at the end of `menu`.
    // `currentNr`: the station the planning window offers first.
    PlannedRecordingsControl(QWidget *window, QMenu *menu, StationDatabase &db,
            const Recorder &recorder, std::function<qint16()> currentNr, QObject *parent = nullptr);
    ~PlannedRecordingsControl() override;

    // Once the list is there: its plans' table (added to an older list), the folder,
    // and from now on the schedule is followed.
    void start(const QString &databasePath, const QString &recordFolder);
    // At the program's end, before the engine goes: running recordings end and their
    // files are finished (they go on when the program starts again within their time).
    void shutdown();
    // Opens the planning window (also the menu entry's action).
    void openPlanWindow();

    PlannedRecordings *recordings() const { return m_recordings; } // null before start
    QLabel *mark() const { return m_mark; }
    QAction *planAction() const { return m_planAction; }
    // One line per running recording ("Aufnahme: Radio Süd, noch 0:42 Std."); empty: none.
    QString statusLines() const;

signals:
    // A planned recording started, ended, or its remaining time changed.
    void activeChanged();

private:
    void showActive();

    QWidget *m_window;
    StationDatabase &m_db;
    const Recorder &m_recorder;
    std::function<qint16()> m_currentNr;
    PlannedRecordings *m_recordings = nullptr;
    QLabel *m_mark = nullptr;
    QAction *m_planAction = nullptr;
    QPointer<frmAufnahmePlan> m_dialog; // open planning window: it works on the plans' store
};
