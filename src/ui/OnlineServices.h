#pragma once

#include "AppPaths.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

class ListUpdater;
class QToolButton;
class StationDatabase;
class UpdateCheck;
class frmInfo;
class frmUpdate;

// What the main window does on the web and in the file manager: the station-list update
// (button and the one check after start-up), the program update check, the info window,
// the station's web page, the help pages and the recordings folder. GUI thread.
class OnlineServices : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QToolButton *MyButton3 = nullptr; // list update
        QToolButton *btnWeb = nullptr;
        QToolButton *btnExplorer = nullptr;
        QToolButton *MyButton7 = nullptr; // help
        QToolButton *MyButton6 = nullptr; // info
    };
    struct Timing {
        int listCheckDelayMs = 2000; // Timer3; negative: never
        int updateCheckIntervalMs = 60000; // tmrUpdate
    };

    OnlineServices(QWidget *mainWindow, const Controls &controls, StationDatabase &db,
            const AppPaths &paths, QString serverBaseUrl, std::function<QString()> webTag,
            std::function<void()> refillList);
    ~OnlineServices() override;

    // Starts Timer3 and tmrUpdate.
    void start(const Timing &timing);

    void MyButton3_Click();
    void Timer3_Timer();
    void tmrUpdate_Timer();
    void btnWeb_Click();
    void btnExplorer_Click();
    void MyButton7_Click();
    void MyButton6_Click();

    // The info or the update window is open (the hover panel stays hidden meanwhile).
    bool dialogOpen() const;
    frmInfo *infoWindow() const;
    frmUpdate *updateWindow() const;
    ListUpdater &listUpdater() { return *m_lists; }
    UpdateCheck &updateCheck() { return *m_updates; }
    bool Timer3Active() const { return m_Timer3.isActive(); }
    bool tmrUpdateActive() const { return m_tmrUpdate.isActive(); }

private:
    QWidget *m_main;
    Controls m_c;
    StationDatabase &m_db;
    AppPaths m_paths;
    QString m_base;
    std::function<QString()> m_webTag;
    std::unique_ptr<ListUpdater> m_lists;
    std::unique_ptr<UpdateCheck> m_updates;
    QTimer m_Timer3;
    QTimer m_tmrUpdate;
    QPointer<frmInfo> m_info;
    QPointer<frmUpdate> m_update;
};
