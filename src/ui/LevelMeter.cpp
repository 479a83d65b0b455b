#include "LevelMeter.h"

#include <QPainter>

LevelMeter::LevelMeter(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int LevelMeter::heightFor(unsigned level, int innerHeight, int knob)
{
    return int(qint64(level) * innerHeight * knob / (32768LL * 44));
}

void LevelMeter::setBarHeight(int pixels)
{
    pixels = qBound(0, pixels, height());
    if (pixels == m_height)
        return;
    // Only the rows between the old and the new top of the bar change.
    const int top = height() - qMax(pixels, m_height);
    const int bottom = height() - qMin(pixels, m_height);
    m_height = pixels;
    update(0, top, width(), bottom - top);
}

void LevelMeter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int barTop = height() - m_height;
    p.fillRect(0, 0, width(), barTop, QColor(0x0E, 0x11, 0x0E));
    if (m_height > 0)
        p.fillRect(0, barTop, width(), m_height, QColor(0x00, 0xE0, 0x00));
}
