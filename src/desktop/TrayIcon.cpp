/*
 * Puts the program's icon in the desktop tray and gives it a context menu that is rebuilt from the
 * hooks each time it is about to open. The hooks supply the state (playing, presets) and carry out
 * the menu's actions. A left click goes to toggleWindow. The menu has no parent, so this object
 * deletes it.
 */
#include "TrayIcon.h"

#include <QMenu>

using namespace Qt::StringLiterals;

TrayIcon::TrayIcon(Hooks hooks, const QIcon &icon, QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
    , m_icon(icon)
    , m_menu(new QMenu)
{
    m_menu->setObjectName(u"trayMenu"_s);
    m_icon.setToolTip(u"Kestrune"_s);
    m_icon.setContextMenu(m_menu);
    connect(m_menu, &QMenu::aboutToShow, this, &TrayIcon::refreshMenu);
    connect(&m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::activated);
    // Built once here too, so menu() has its entries before the tray first opens it.
    refreshMenu();
}

TrayIcon::~TrayIcon()
{
    // Hidden first, while the menu it uses as its context menu still exists.
    m_icon.hide();
    delete m_menu;
}

bool TrayIcon::available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TrayIcon::showIfAvailable()
{
    if (!available())
        return false;
    m_icon.show();
    return true;
}

void TrayIcon::refreshMenu()
{
    m_menu->clear();
    // Without a playing hook the menu offers "Wiedergabe".
    if (m_hooks.playing && m_hooks.playing())
        m_menu->addAction(u"Stopp"_s, this, [this] { m_hooks.stop(); });
    else
        m_menu->addAction(u"Wiedergabe"_s, this, [this] { m_hooks.play(); });
    m_menu->addSeparator();
    // Without a presets hook, all six entries show as not assigned.
    const std::array<Preset, 6> presets =
            m_hooks.presets ? m_hooks.presets() : std::array<Preset, 6> {};
    for (int k = 1; k <= 6; ++k) {
        const Preset &p = presets[k - 1];
        // "&1" to "&6" make the digit the entry's accelerator. Ampersands in a station name are
        // doubled, so they show as text instead of marking a key.
        QAction *a = m_menu->addAction(u"&"_s + QString::number(k) + u"  "_s
                        + (p.assigned ? QString(p.name).replace(u'&', u"&&"_s)
                                      : u"(nicht belegt)"_s),
                this, [this, k] { m_hooks.playPreset(k); });
        a->setEnabled(p.assigned);
    }
    m_menu->addSeparator();
    m_menu->addAction(u"Beenden"_s, this, [this] { m_hooks.quit(); });
}

void TrayIcon::activated(QSystemTrayIcon::ActivationReason reason)
{
    // Only a plain click toggles the window; context clicks open the menu through Qt, and other
    // reasons are ignored.
    if (reason == QSystemTrayIcon::Trigger && m_hooks.toggleWindow)
        m_hooks.toggleWindow();
}
