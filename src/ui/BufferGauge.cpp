/*
 * Paints the buffer gauge as a one-pixel frame without corners, around a fill and a trough that
 * meet at the column fillEnd derives from the value. setValue works out the old and the new end
 * and repaints only the columns between them, in place when canPaintInPlace allows and otherwise
 * through a queued update. paintEvent and the in-place path share paintInside.
 */
#include "BufferGauge.h"

#include "InPlacePaint.h"

#include <QPainter>

BufferGauge::BufferGauge(QWidget *parent)
    : QWidget(parent)
{
}

int BufferGauge::fillEnd(int percent) const
{
    const int inside = qMax(0, width() - 2);
    // Rounds to the nearest column inside the frame: with width 52 and 37 %, (50*37+50)/100 = 19,
    // so the fill ends at 20.
    return 1 + (inside * percent + 50) / 100;
}

void BufferGauge::setValue(int percent)
{
    percent = qBound(0, percent, 100);
    if (percent == m_value)
        return;
    const int from = fillEnd(m_value), to = fillEnd(percent);
    m_value = percent;
    // On a narrow gauge a small change can round to the same column, and then nothing is painted.
    if (from == to)
        return;
    // Inside the frame every pixel is opaque: nothing beneath needs painting.
    const QRect changed(qMin(from, to), 1, qAbs(to - from), qMax(0, height() - 2));
    if (canPaintInPlace(*this, changed))
        paintInPlace({ { this, changed, [this](QPainter &p) { paintInside(p); } } });
    else
        update(changed);
}

void BufferGauge::paintInside(QPainter &p) const
{
    const int end = fillEnd(m_value);
    const int bottom = height() - 2;
    p.fillRect(QRect(1, 1, end - 1, bottom), fillColour());
    p.fillRect(QRect(end, 1, width() - 1 - end, bottom), troughColour());
}

void BufferGauge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // A one-pixel frame with its corner pixels left out: the skin shows there.
    const int w = width(), h = height();
    p.fillRect(QRect(1, 0, w - 2, 1), frameColour());
    p.fillRect(QRect(1, h - 1, w - 2, 1), frameColour());
    p.fillRect(QRect(0, 1, 1, h - 2), frameColour());
    p.fillRect(QRect(w - 1, 1, 1, h - 2), frameColour());
    paintInside(p);
}
