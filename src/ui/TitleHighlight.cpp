/*
 * Watches mouse events on the title label and on the neighbour widgets through one event filter,
 * and keeps one flag for whether the title is shown green. A move over a title that is neither
 * empty nor the idle text turns it green and gives it the tooltip. A move over a neighbour, or
 * leaving the title, turns it back, and set restyles the label only when the flag really changes.
 */
#include "TitleHighlight.h"

#include <QEvent>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace {
// The title line's text while nothing plays (also while play waits for a sound server).
const QString kSongIdleText = u"Wiedergabe durch Klick auf den Button"_s;
const QString kSongToolTip = u"Mit Rechtsklick Titelname - Interpret in den Merkzettel kopieren"_s;
} // namespace

TitleHighlight::TitleHighlight(
        QLabel *song, std::initializer_list<QWidget *> neighbours, QObject *parent)
    : QObject(parent)
    , m_song(song)
{
    m_song->installEventFilter(this);
    for (QWidget *w : neighbours)
        w->installEventFilter(this);
}

bool TitleHighlight::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove) {
        if (watched == m_song)
            songHovered();
        else
            set(false);
    } else if (event->type() == QEvent::Leave && watched == m_song) {
        set(false); // also when the pointer leaves the window straight from the title
    }
    // Returns the base result, so the watched widgets still receive every event they are sent.
    return QObject::eventFilter(watched, event);
}

void TitleHighlight::songHovered()
{
    const QString text = m_song->text().trimmed();
    if (text.isEmpty() || text.contains(kSongIdleText)) {
        m_song->setToolTip(QString());
        return;
    }
    m_song->setToolTip(kSongToolTip);
    set(true);
}

void TitleHighlight::set(bool green)
{
    if (green == m_green)
        return;
    m_green = green;
    m_song->setStyleSheet(green ? u"color: #00FF00; background: transparent;"_s
                                : u"color: #E0E0E0; background: transparent;"_s);
}
