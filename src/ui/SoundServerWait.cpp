/*
 * The constructor puts the play controls into a waiting state and polls the engine-start function
 * every kRetryMs milliseconds. On the first success, retry stops the timer and restores the
 * controls. waiting() is true exactly while the timer runs, so the queued start-up message is
 * skipped if the engine has started by then.
 */
#include "SoundServerWait.h"

#include "frmStatus.h"

#include <QLabel>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {
const QString kNoSoundServerText =
        u"\nEs wurde keine kompatible Soundkarte gefunden!\n"
        "Es läuft kein Sound-Server (PulseAudio oder PipeWire). Kestrune spielt, sobald einer läuft."_s;
// It holds the idle text of the title line, so it is never noted as a title.
const QString kWaitingSongText =
        u"Kein Sound-Server: Wiedergabe durch Klick auf den Button, sobald PulseAudio läuft"_s;
} // namespace

SoundServerWait::SoundServerWait(
        const Controls &controls, std::function<bool()> startEngine, QObject *parent)
    : QObject(parent)
    , m_c(controls)
    , m_startEngine(std::move(startEngine))
{
    m_c.play->setEnabled(false);
    // The button's own tooltip is saved before it is replaced, so that retry can restore it.
    m_playToolTip = m_c.play->toolTip();
    m_c.play->setToolTip(
            u"Kein Sound-Server: Wiedergabe ist möglich, sobald PulseAudio oder PipeWire läuft."_s);
    m_c.song->setText(kWaitingSongText);
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &SoundServerWait::retry);
    m_retry.start();
    // After the window has been shown: the message stands over it.
    QMetaObject::invokeMethod(
            this,
            [this] {
                if (waiting())
                    frmStatus::ShowStatus(m_c.window, kNoSoundServerText);
            },
            Qt::QueuedConnection);
}

void SoundServerWait::retry()
{
    // On failure the timer keeps running, and the next try comes kRetryMs later.
    if (!m_startEngine())
        return;
    m_retry.stop();
    m_c.play->setEnabled(true);
    m_c.play->setToolTip(m_playToolTip);
    // The title line is replaced only while it still shows the waiting text, so a title set in the
    // meantime stays.
    if (m_c.song->text() == kWaitingSongText)
        m_c.song->setText(u"Die Wiedergabe durch Klick auf den Button \"Wiedergabe\" starten"_s);
    frmStatus::ShowStatus(m_c.window, u"\nDer Sound-Server läuft: Kestrune kann jetzt spielen."_s);
}
