#pragma once

#include "MprisService.h"

#include <QObject>
#include <QTimer>

class QAction;
class QMenu;
class SleepTimer;
class TitleNotifier;
class TrayIcon;
class UserSettings;
class frmZarAridu;

// The main window on the Linux desktop: the media controls (MPRIS), a notification for
// each new title while the window is not active, the tray icon, the sleep timer and
// their entries in the window's right-click menu. It follows the player through its
// signals and acts through the window's own buttons and operations, so that a command
// from the desktop does just what the same click in the window does. GUI thread.
class DesktopIntegration : public QObject {
    Q_OBJECT
public:
    DesktopIntegration(frmZarAridu &window, UserSettings &settings);
    ~DesktopIntegration() override;

    // After a successful start: the tray icon where the desktop has a tray; with
    // `sessionBus` the media controls and the notifications, when there is a bus.
    void start(bool sessionBus);

    // The window restored and in front (media controls, tray, a second start).
    void bringToFront();
    // The tray's left click: hides a shown window, brings a hidden one forward.
    void toggleWindow();
    // Next (+1) or previous (-1) station: through the assigned presets, or through the
    // list's rows when no preset is assigned.
    void stepStation(int direction);
    // Plays preset k (1..6) as its button would; nothing when unassigned.
    void playPreset(int k);
    void quit();

    MprisService *mpris() const { return m_mpris; }
    TitleNotifier *notifier() const { return m_notifier; } // null without a bus
    TrayIcon *tray() const { return m_tray; }
    SleepTimer *sleepTimer() const { return m_sleep; }
    QAction *notificationsAction() const { return m_notificationsAction; }
    QMenu *sleepMenu() const { return m_sleepMenu; }
    // What plays, as the media controls show it.
    MprisService::Track track() const { return m_track; }

private:
    void addMenuEntries();
    void chooseSleep(int minutes);
    void sleepChanged();
    void streamStarting(const QString &address, const QString &stationName);
    void titleChanged(const QString &title);
    void trackChanged();
    bool playing() const;

    frmZarAridu &m_window;
    UserSettings &m_settings;
    MprisService *m_mpris = nullptr;
    TitleNotifier *m_notifier = nullptr;
    TrayIcon *m_tray = nullptr;
    SleepTimer *m_sleep = nullptr;
    QAction *m_notificationsAction = nullptr;
    QMenu *m_sleepMenu = nullptr;
    MprisService::Track m_track;
    // The changes of one play (stream, picture, cleared title) reach the desktop as one.
    QTimer m_trackFlush;
};
