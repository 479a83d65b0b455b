#pragma once

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <array>
#include <functional>

class QMenu;

// The icon in the desktop's tray: a left click shows or hides the main window; its
// menu holds play/stop, the six presets and "Beenden". The menu is built each time it
// opens, so it shows the current state and assignments. The icon is shown only where
// the desktop offers a tray. GUI thread.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    struct Preset {
        bool assigned = false;
        QString name;
    };
    struct Hooks {
        std::function<void()> toggleWindow;
        std::function<bool()> playing;
        std::function<void()> play;
        std::function<void()> stop;
        std::function<std::array<Preset, 6>()> presets;
        std::function<void(int)> playPreset; // 1..6
        std::function<void()> quit;
    };

    TrayIcon(Hooks hooks, const QIcon &icon, QObject *parent = nullptr);
    ~TrayIcon() override;

    // Whether the desktop offers a tray.
    static bool available();
    // Shows the icon where there is a tray; false where there is none.
    bool showIfAvailable();
    bool isVisible() const { return m_icon.isVisible(); }
    void setToolTip(const QString &text) { m_icon.setToolTip(text); }
    QString toolTip() const { return m_icon.toolTip(); }

    // The menu as it stands; refreshMenu builds it for the current state.
    QMenu *menu() const { return m_menu; }
    void refreshMenu();
    // What the desktop reports of a click on the icon.
    void activated(QSystemTrayIcon::ActivationReason reason);

private:
    Hooks m_hooks;
    QSystemTrayIcon m_icon;
    QMenu *m_menu; // owned here: a tray menu has no parent widget
};
