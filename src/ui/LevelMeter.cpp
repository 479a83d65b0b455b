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
    pixels = qMax(0, pixels);
    if (pixels == m_height)
        return;
    m_height = pixels;
    update();
}

void LevelMeter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0x0E, 0x11, 0x0E));
    const int h = qMin(m_height, height());
    if (h > 0)
        p.fillRect(0, height() - h, width(), h, QColor(0x00, 0xE0, 0x00));
}
