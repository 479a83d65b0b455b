/*
 * Connects the two volume knobs, the booster button and a save timer to the player and the station
 * database. Knob1 sets the output volume directly; Knob2's value, scaled by m_fade, becomes the
 * playing channel's volume through applyStreamVolume. The booster state lives in two forms, the
 * tag text and m_on, and Command1_Click flips both, then passes the gains to the player and
 * redraws the button.
 */
#include "VolumeControl.h"

#include "Audio.h"
#include "Knob.h"
#include "MessageBox.h"
#include "Player.h"
#include "StationDatabase.h"

#include <QLabel>
#include <QToolButton>

using namespace Qt::StringLiterals;

VolumeControl::VolumeControl(const Controls &controls, Player &player, StationDatabase &db,
        std::function<qint16()> currentNr, std::function<void(const QString &)> showStatus,
        QObject *parent)
    : QObject(parent)
    , m_c(controls)
    , m_player(player)
    , m_db(db)
    , m_currentNr(std::move(currentNr))
    , m_showStatus(std::move(showStatus))
{
    // Single-shot, and started only while idle: a series of turns saves once, three seconds after
    // its first turn, with the value at that time.
    m_tmrSavePegel.setSingleShot(true);
    m_tmrSavePegel.setInterval(3000);
    connect(&m_tmrSavePegel, &QTimer::timeout, this, &VolumeControl::tmrSavePegel_Timer);

    connect(m_c.Knob1, &QAbstractSlider::valueChanged, this, [this](int value) {
        // Knob values are percent, so 75 gives 0.75.
        audio::SetVolume(value / 100.0f);
        m_c.lblVol->setText(QString::number(value) + u" %"_s);
    });
    connect(m_c.Knob2, &QAbstractSlider::valueChanged, this, [this](int value) {
        applyStreamVolume();
        m_c.lblVolChan->setText(QString::number(value) + u" %"_s);
    });
    // Only the user's own turns are remembered: values the program sets on a station
    // start are not an attenuation the user chose.
    connect(m_c.Knob2, &Knob::userTurned, this, [this] {
        if (!m_tmrSavePegel.isActive())
            m_tmrSavePegel.start();
    });
    connect(m_c.Command1, &QToolButton::clicked, this, &VolumeControl::Command1_Click);
    m_c.Command1->setToolTip(u"Booster Ein/Aus"_s);
    showBoosterState();
}

void VolumeControl::setBoosterGains(const int gains[3])
{
    for (int i = 0; i < 3; ++i)
        m_gains[i] = gains[i];
}

void VolumeControl::setFadeFactor(double factor)
{
    // Factors outside 0..1 are clamped; example: Knob2 at 80 with factor 0.5 gives channel volume
    // 0.4.
    m_fade = qBound(0.0, factor, 1.0);
    applyStreamVolume();
}

void VolumeControl::applyStreamVolume()
{
    audio::ChannelSetAttribute(
            m_player.PlayChannel(), audio::ATTRIB_VOL, float(m_c.Knob2->value() / 100.0 * m_fade));
}

void VolumeControl::Command1_Click()
{
    m_on = m_tag != u"0"; // "0" means on: this click switches it off
    m_tag = m_on ? u"0"_s : u"1"_s;
    // With the booster off, every band gets gain 0 rather than its stored gain.
    m_player.setBoosterGains(m_gains, m_on);
    for (int band = 0; band < 3; ++band)
        m_player.SetEqGain(band, m_on ? m_gains[band] : 0);
    showBoosterState();
}

void VolumeControl::showBoosterState()
{
    m_c.Command1->setCheckable(true);
    m_c.Command1->setChecked(m_on);
    m_c.Command1->setProperty("boosterColour", m_on ? u"#00FFFF"_s : u"#FFFFFF"_s);
    m_c.Command1->setText(m_on ? u"Ein"_s : u"Aus"_s);
    m_c.Command1->setStyleSheet(m_on
                    ? u"QToolButton { color: #00FFFF; border: 1px solid #00FFFF; }"
                      "QToolButton:focus { border: 2px solid #00FF00; }"_s
                    : u"QToolButton { color: #FFFFFF; }"
                      "QToolButton:focus { border: 2px solid #00FF00; }"_s);
}

void VolumeControl::tmrSavePegel_Timer()
{
    const int value = m_c.Knob2->value();
    // The station is whichever currentNr returns when the timer fires, not the one playing at the
    // first turn; on failure no status line appears.
    if (!m_db.updateStation(m_currentNr(), { { StationDatabase::Field::Absenkung, value } })) {
        MsgBox(u"Die Lautstärke dieses Senders konnte nicht gespeichert werden: "_s
                        + m_db.failureText(),
                MessageBox::kExclamation, u"Fehler!"_s);
        return;
    }
    m_showStatus(u"\nVolume Sender "_s + QString::number(value) + u" % gespeichert"_s);
}
