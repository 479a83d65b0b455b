/*
 * Connects the six preset buttons and the assignment button to the station database, the player
 * and the main window. LoadFestsender copies the settings row into m_tags and the button states.
 * btnMemo_Click reads a tag back, loads that station and starts it. btnFestsender_Click opens
 * frmFestsender, whose stored signal reaches assign, which updates one tag and its button. m_tags
 * is the state these paths share: an empty tag makes a click do nothing beyond releasing the other
 * buttons.
 */
#include "PresetButtons.h"

#include "PlayCounter.h"
#include "Player.h"
#include "StationDatabase.h"
#include "StationListController.h"
#include "frmFestsender.h"
#include "frmStatus.h"

#include <QLabel>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {
// Tooltip for an unassigned button; showAssignment uses it whenever the name is empty.
const QString kUnassignedToolTip = u"Festsender"_s;
}

PresetButtons::PresetButtons(const Controls &controls, MainWindow mainWindow, StationDatabase &db,
        Player &player, StationListController &list, PlayCounter &counter, QObject *parent)
    : QObject(parent)
    , m_c(controls)
    , m_main(std::move(mainWindow))
    , m_db(db)
    , m_player(player)
    , m_list(list)
    , m_counter(counter)
{
    // k runs 1..6 as the button numbers while btnMemo is indexed from 0; the lambda captures k by
    // value, so each button passes its own number.
    for (int k = 1; k <= 6; ++k) {
        connect(m_c.btnMemo[k - 1], &QToolButton::clicked, this, [this, k] { btnMemo_Click(k); });
    }
    connect(m_c.btnFestsender, &QToolButton::clicked, this, &PresetButtons::btnFestsender_Click);
}

void PresetButtons::LoadFestsender()
{
    // The assignment button is enabled before the read, so it stays usable even when the settings
    // row cannot be read and the presets keep their current tags.
    m_c.btnFestsender->setEnabled(true);
    const std::optional<SettingsRow> settings = m_db.readSettings();
    if (!settings)
        return; // the buttons stay unassigned
    for (int k = 0; k < 6; ++k) {
        QToolButton *b = m_c.btnMemo[k];
        if (settings->assigned[k]) {
            // The tag is the station number as decimal text, e.g. 42 becomes "42"; btnMemo_Click
            // turns it back with toShort.
            m_tags[k] = QString::number(settings->M[k]);
            showAssignment(k + 1, settings->Mname[k]);
            b->setEnabled(true);
        } else {
            m_tags[k].clear();
            showAssignment(k + 1, QString());
            b->setEnabled(false);
        }
    }
}

void PresetButtons::showAssignment(int k, const QString &name)
{
    QToolButton *b = m_c.btnMemo[k - 1];
    b->setToolTip(name.isEmpty() ? kUnassignedToolTip : name);
    // The digit is printed on the skin; a screen reader says it with the station.
    b->setAccessibleName(u"Festsender "_s + QString::number(k) + u" – "_s
            + (name.isEmpty() ? u"nicht belegt"_s : name));
}

void PresetButtons::releaseAll()
{
    for (QToolButton *b : m_c.btnMemo)
        b->setChecked(false);
}

void PresetButtons::btnMemo_Click(int k)
{
    // The group latch is done by hand: every other button is released first, so even a click on an
    // unassigned or vanished preset leaves no other one down.
    for (int i = 1; i <= 6; ++i) {
        if (i != k)
            m_c.btnMemo[i - 1]->setChecked(false);
    }
    const QString tag = m_tags[k - 1];
    if (tag.isEmpty())
        return;
    const qint16 nr = qint16(tag.toShort());
    // Own stations can be deleted and a list update can empty a row while the preset
    // keeps its number.
    const std::optional<Station> station = m_db.loadStation(nr);
    if (!station || station->SenderUrl.isEmpty()) {
        // The clicked button is released as well, so a preset whose station is gone does not show
        // as playing.
        m_c.btnMemo[k - 1]->setChecked(false);
        frmStatus::ShowStatus(m_main.window,
                u"\nDer Sender von Festsender "_s + QString::number(k)
                        + u" steht nicht mehr in der Senderliste."_s);
        return;
    }
    // The progress timer is stopped and the gauge emptied before the new stream starts, and the
    // timer is restarted only after the station's place is shown.
    m_c.tmrProgress->stop();
    m_c.emptyGauge();
    m_player.RadioPlay(station->SenderUrl, station->Absenkung,
            { station->SenderName, station->Bitrate, station->Genre, station->SenderLink });
    m_main.setCurrentNr(nr);
    m_counter.playStarted(nr); // tmrChart restarts for this station
    m_main.setWebTag(station->SenderLink);
    m_c.lblOrt->setText(station->Ort);
    m_c.tmrProgress->start();
    m_main.ShowStationDetails(station->Land, station->Sprache, station->SenderBild);
    m_list.SelectCurrentStation();
    m_main.LoadStation(nr);
    m_player.SetTransportState(false);
    m_c.Command1->setEnabled(true);
}

// Null both when no window was ever made and after the last one closed, even before its deletion
// has run.
frmFestsender *PresetButtons::assignWindow() const
{
    // A closed window lives on until its deferred deletion.
    return m_assign && m_assign->isVisible() ? m_assign.data() : nullptr;
}

void PresetButtons::btnFestsender_Click()
{
    // A second click while the window is open does nothing rather than opening another one.
    if (assignWindow())
        return;
    // The window takes the current number and name at opening; changing station while it is open
    // does not change what it stores.
    m_assign = new frmFestsender(m_main.window, m_db, m_main.currentNr(), m_main.currentName());
    connect(m_assign, &frmFestsender::stored, this, &PresetButtons::assign);
    m_assign->Form_Load();
    m_assign->open();
}

void PresetButtons::assign(int slot, qint16 nr, const QString &name)
{
    // Only the tag and button change here; frmFestsender wrote the database row before it emitted
    // stored.
    m_tags[slot - 1] = QString::number(nr);
    QToolButton *b = m_c.btnMemo[slot - 1];
    showAssignment(slot, name);
    b->setEnabled(true);
    m_c.Knob1->setFocus();
    frmStatus::ShowStatus(m_main.window,
            u"\nRadiosender zum Festsender "_s + QString::number(slot) + u" hinzugefügt"_s);
}
