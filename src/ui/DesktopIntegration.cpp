/*
 * Connects the main window to the desktop: media controls, a tray icon and a sleep timer, whose
 * hooks click the window's buttons or call its operations. Signals from the player and the window
 * feed one track record. Changes to it are gathered by a zero-interval single-shot timer, so
 * several changes in one pass of the event loop reach the media controls and the tray tooltip
 * once. start() must follow construction to show the tray and, with a connected session bus, to
 * start the media controls and the notifier.
 */
#include "DesktopIntegration.h"

#include "Knob.h"
#include "PlannedRecordingsControl.h"
#include "Player.h"
#include "PresetButtons.h"
#include "ProgramIcon.h"
#include "SleepTimer.h"
#include "StationListController.h"
#include "StationListModel.h"
#include "StepThrough.h"
#include "TitleNotifier.h"
#include "TrayIcon.h"
#include "UserSettings.h"
#include "VolumeControl.h"
#include "frmStatus.h"
#include "frmZarAridu.h"

#include <QActionGroup>
#include <QDBusConnection>
#include <QMenu>
#include <QToolButton>

using namespace Qt::StringLiterals;

DesktopIntegration::DesktopIntegration(frmZarAridu &window, UserSettings &settings)
    : QObject(&window)
    , m_window(window)
    , m_settings(settings)
{
    MprisService::Hooks hooks;
    hooks.play = [this] { m_window.MyButton2()->click(); };
    hooks.stop = [this] { m_window.btnStop()->click(); };
    hooks.next = [this] { stepStation(+1); };
    hooks.previous = [this] { stepStation(-1); };
    hooks.raise = [this] { bringToFront(); };
    hooks.quit = [this] { quit(); };
    // The media-control volume runs 0.0 to 1.0 and the knob 0 to 100, so 0.6 becomes 60.
    hooks.setVolume = [this](double v) { m_window.Knob1()->setValue(qRound(v * 100.0)); };
    m_mpris = new MprisService(std::move(hooks), this);

    TrayIcon::Hooks trayHooks;
    trayHooks.toggleWindow = [this] { toggleWindow(); };
    trayHooks.playing = [this] { return playing(); };
    trayHooks.play = [this] { m_window.MyButton2()->click(); };
    trayHooks.stop = [this] { m_window.btnStop()->click(); };
    // Built anew on each call: a preset counts as assigned when its tag is not empty, and its name
    // is its button's tooltip.
    trayHooks.presets = [this] {
        std::array<TrayIcon::Preset, 6> presets;
        for (int k = 1; k <= 6; ++k) {
            presets[k - 1].assigned = !m_window.presets()->tag(k).isEmpty();
            presets[k - 1].name = m_window.btnMemo(k)->toolTip();
        }
        return presets;
    };
    trayHooks.playPreset = [this](int k) { playPreset(k); };
    trayHooks.quit = [this] { quit(); };
    m_tray = new TrayIcon(std::move(trayHooks), programIcon(), this);

    m_sleep = new SleepTimer(this);
    connect(m_sleep, &SleepTimer::volumeFactor, this,
            [this](double factor) { m_window.volume()->setFadeFactor(factor); });
    // Stops only while playing, through the player's own stop handler.
    connect(m_sleep, &SleepTimer::expired, this, [this] {
        if (playing())
            m_window.player()->btnStop_Click();
    });
    connect(m_sleep, &SleepTimer::changed, this, &DesktopIntegration::sleepChanged);

    Player *player = m_window.player();
    connect(player, &Player::streamStarting, this, &DesktopIntegration::streamStarting);
    connect(player, &Player::titleChanged, this, &DesktopIntegration::titleChanged);
    // The name the window shows (the server's own where it announces one) is the one
    // the media controls, the notifications and the tray show too.
    connect(player, &Player::stationNameShown, this, [this](const QString &name) {
        m_track.station = name;
        trackChanged();
    });
    connect(player, &Player::transportChanged, this,
            [this](bool stopped) { m_mpris->setPlaying(!stopped); });
    connect(&m_window, &frmZarAridu::stationPictureShown, this, [this](const QString &file) {
        m_track.pictureFile = file;
        trackChanged();
    });
    connect(m_window.Knob1(), &QAbstractSlider::valueChanged, this,
            [this](int value) { m_mpris->setVolume(value / 100.0); });
    // With interval 0 the flush runs once control returns to the event loop, after every change
    // made in this pass.
    m_trackFlush.setSingleShot(true);
    m_trackFlush.setInterval(0);
    connect(&m_trackFlush, &QTimer::timeout, this, [this] {
        m_mpris->setTrack(m_track);
        // The tooltip is the program name, then "station: title" or the station alone, then one
        // bulleted line per planned-recording status line.
        const QString line = m_track.title.isEmpty() ? m_track.station
                                                     : m_track.station + u": "_s + m_track.title;
        QString tip = line.isEmpty() ? u"Kestrune"_s : u"Kestrune\n"_s + line;
        if (const PlannedRecordingsControl *planned = m_window.plannedRecordings()) {
            if (const QString lines = planned->statusLines(); !lines.isEmpty())
                tip += u"\n● "_s + lines.split(u'\n').join(u"\n● "_s);
        }
        m_tray->setToolTip(tip);
    });
    // A change in planned recordings rebuilds the tooltip through the same flush.
    if (PlannedRecordingsControl *planned = m_window.plannedRecordings())
        connect(planned, &PlannedRecordingsControl::activeChanged, &m_trackFlush,
                qOverload<>(&QTimer::start));

    addMenuEntries();
}

DesktopIntegration::~DesktopIntegration() = default;

void DesktopIntegration::start(bool sessionBus)
{
    // The valueChanged connection reports only later changes, so the knob's current volume is
    // passed on here.
    m_mpris->setVolume(m_window.Knob1()->value() / 100.0);
    m_tray->showIfAvailable();
    if (!sessionBus)
        return;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return; // no bus: no media controls, no notifications; everything else as ever
    m_mpris->start(bus);
    // The notifier exists only with a connected bus; titleChanged checks for null.
    m_notifier = new TitleNotifier(bus, this);
}

void DesktopIntegration::addMenuEntries()
{
    QMenu *menu = m_window.windowMenu();
    menu->addSeparator();
    m_notificationsAction = menu->addAction(u"Titel als Desktop-Benachrichtigung"_s);
    m_notificationsAction->setObjectName(u"notificationsAction"_s);
    m_notificationsAction->setCheckable(true);
    m_notificationsAction->setChecked(m_settings.readTitleNotifications());
    connect(m_notificationsAction, &QAction::toggled, this, [this](bool on) {
        m_settings.writeTitleNotifications(on);
        m_settings.sync();
    });

    m_sleepMenu = menu->addMenu(u"Schlaf-Timer"_s);
    m_sleepMenu->setObjectName(u"sleepMenu"_s);
    auto *group = new QActionGroup(m_sleepMenu);
    // Each entry keeps its minutes as data, which sleepChanged compares to tick the matching
    // entry; the group makes the entries exclusive.
    auto add = [this, group](const QString &text, int minutes) {
        QAction *a = m_sleepMenu->addAction(text);
        a->setCheckable(true);
        a->setData(minutes);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, minutes] { chooseSleep(minutes); });
    };
    add(u"Aus"_s, 0);
    for (const int minutes : SleepTimer::kChoices)
        add(QString::number(minutes) + u" Minuten"_s, minutes);
    // The remaining time is written into the entry each time the menu opens.
    connect(menu, &QMenu::aboutToShow, this, &DesktopIntegration::sleepChanged);
    // Sets the initial ticks and title before the menu is first shown.
    sleepChanged();
}

void DesktopIntegration::chooseSleep(int minutes)
{
    m_sleep->start(minutes);
    // The status shows the remaining time if the timer runs after start, and otherwise that it is
    // off.
    frmStatus::ShowStatus(&m_window,
            u"\n"_s
                    + (m_sleep->isActive() ? SleepTimer::remainingText(m_sleep->remainingMinutes())
                                           : u"Schlaf-Timer aus"_s));
}

void DesktopIntegration::sleepChanged()
{
    const int minutes = m_sleep->minutes();
    // A minutes value that matches no entry leaves every entry unticked.
    for (QAction *a : m_sleepMenu->actions())
        a->setChecked(a->data().toInt() == minutes);
    m_sleepMenu->setTitle(m_sleep->isActive() ? u"Schlaf-Timer ("_s
                            + SleepTimer::remainingPhrase(m_sleep->remainingMinutes()) + u')'
                                              : u"Schlaf-Timer"_s);
}

void DesktopIntegration::streamStarting(const QString &address, const QString &stationName)
{
    // The list's name until the window shows the station's name.
    m_track.address = address;
    m_track.station = stationName;
    m_track.title.clear();
    trackChanged();
}

void DesktopIntegration::titleChanged(const QString &title)
{
    m_track.title = title;
    trackChanged();
    // The track is updated in every case. A notification is skipped for an empty title, without a
    // bus, with the menu switch off or while the window is active.
    if (title.isEmpty() || !m_notifier || !m_notificationsAction->isChecked()
            || m_window.isActiveWindow())
        return;
    m_notifier->show(title, m_track.station, m_track.pictureFile);
}

void DesktopIntegration::trackChanged()
{
    // Restarting the running single-shot timer merges the calls of one pass into one flush.
    m_trackFlush.start();
}

bool DesktopIntegration::playing() const
{
    return m_mpris->playing();
}

void DesktopIntegration::bringToFront()
{
    // Clears only the minimized flag, so a maximized or full-screen state is kept.
    m_window.setWindowState(m_window.windowState() & ~Qt::WindowMinimized);
    m_window.show();
    m_window.raise();
    m_window.activateWindow();
}

void DesktopIntegration::toggleWindow()
{
    // A minimized window counts as hidden here, so the click restores it instead of hiding it.
    if (m_window.isVisible() && !m_window.isMinimized())
        m_window.hide();
    else
        bringToFront();
}

void DesktopIntegration::quit()
{
    m_window.close(); // the program ends with its window, shown or in the tray
}

void DesktopIntegration::playPreset(int k)
{
    PresetButtons *presets = m_window.presets();
    // Numbers out of range and unassigned presets are ignored, so the tray and the station steps
    // can pass any number.
    if (k < 1 || k > 6 || presets->tag(k).isEmpty())
        return;
    // As a click on the button: it latches, and the others are released.
    m_window.btnMemo(k)->setChecked(true);
    presets->btnMemo_Click(k);
}

void DesktopIntegration::stepStation(int direction)
{
    // While a station is being connected the play button only beeps, but the window
    // would move on to the next station all the same; a step waits for the connection.
    if (m_window.player()->isConnecting())
        return;
    PresetButtons *presets = m_window.presets();
    // One flag per preset, indexed from 0; current is the checked assigned preset, or -1.
    QList<bool> assigned;
    int current = -1;
    for (int k = 1; k <= 6; ++k) {
        assigned << !presets->tag(k).isEmpty();
        if (assigned.last() && m_window.btnMemo(k)->isChecked())
            current = k - 1;
    }
    if (assigned.contains(true)) {
        if (current < 0) { // a station from the list: the first preset that holds it
            for (int k = 1; k <= 6 && current < 0; ++k) {
                // The station playing is matched by its number as text: station 42 matches tag
                // "42".
                if (presets->tag(k) == QString::number(m_window.AktNr()))
                    current = k - 1;
            }
        }
        // The +1 turns stepThrough's index back into a preset number 1..6, and playPreset ignores
        // anything outside that range.
        playPreset(stepThrough(assigned, current, direction) + 1);
        return;
    }
    // No presets: the rows of the list as it is filtered and sorted now.
    StationListModel *model = m_window.stationList()->model();
    QList<bool> usable;
    // Rows without a stream address are marked unusable for the step.
    for (int row = 0; row < model->rowCount(); ++row)
        usable << !model->station(row).senderurl.isEmpty();
    const int row = stepThrough(usable, model->rowOfNr(m_window.AktNr()), direction);
    // A negative result loads nothing.
    if (row < 0)
        return;
    // Loads the station, selects it in the list, then plays it through the window's own play
    // handler.
    m_window.LoadStation(model->station(row).nr);
    m_window.stationList()->SelectCurrentStation();
    m_window.MyButton2_Click();
}
