/*
 * Keeps a bar's height in m_height. changeHeight clamps the new height and returns only the strip
 * between the old and new tops. setBarHeight passes that strip to update(), and setBarHeights
 * paints it in place where nothing covers it. paintBar draws the trough above the bar and the bar
 * below it, for both the paint event and the in-place path.
 */
#include "LevelMeter.h"

#include "InPlacePaint.h"

#include <QPainter>

LevelMeter::LevelMeter(QWidget *parent)
    : QWidget(parent)
{
    // paintBar fills every pixel, so Qt need not erase the widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int LevelMeter::heightFor(unsigned level, int innerHeight, int knob)
{
    // The 64-bit product cannot overflow. For example, level 32768, height 100 and knob 44 give
    // 100; knob 88 gives 200, which changeHeight clamps.
    return int(qint64(level) * innerHeight * knob / (32768LL * 44));
}

QRect LevelMeter::changeHeight(int pixels)
{
    pixels = qBound(0, pixels, height());
    if (pixels == m_height)
        return {};
    // Only the rows between the old and the new top of the bar change.
    const int top = height() - qMax(pixels, m_height);
    const int bottom = height() - qMin(pixels, m_height);
    m_height = pixels;
    return QRect(0, top, width(), bottom - top);
}

void LevelMeter::setBarHeight(int pixels)
{
    const QRect changed = changeHeight(pixels);
    if (!changed.isEmpty())
        update(changed);
}

void LevelMeter::setBarHeights(LevelMeter &left, int leftPixels, LevelMeter &right, int rightPixels)
{
    QList<InPlacePiece> inPlace;
    for (auto [meter, pixels] :
            { std::pair { &left, leftPixels }, std::pair { &right, rightPixels } }) {
        const QRect changed = meter->changeHeight(pixels);
        if (changed.isEmpty())
            continue;
        if (canPaintInPlace(*meter, changed))
            inPlace.append({ meter, changed, [meter](QPainter &p) { meter->paintBar(p); } });
        else
            meter->update(changed);
    }
    // An empty list returns at once, for example when both bars were repainted through update().
    paintInPlace(inPlace);
}

void LevelMeter::paintBar(QPainter &p) const
{
    const int barTop = height() - m_height;
    p.fillRect(0, 0, width(), barTop, troughColour());
    if (m_height > 0)
        p.fillRect(0, barTop, width(), m_height, barColour());
}

void LevelMeter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintBar(p);
}
