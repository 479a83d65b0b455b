#include "FitLabel.h"

#include <QFontMetrics>

FitLabel::FitLabel(const QString &text, int largestPx, int leastPx, QWidget *parent)
    : QLabel(text, parent)
    , m_largestPx(largestPx)
    , m_leastPx(leastPx)
{
}

void FitLabel::paintEvent(QPaintEvent *event)
{
    // QLabel tells of no text change; the size is settled where the text is drawn.
    QFont f = font();
    int px = m_largestPx;
    f.setPixelSize(px);
    const int room = contentsRect().width();
    while (px > m_leastPx && QFontMetrics(f).horizontalAdvance(text()) > room)
        f.setPixelSize(--px);
    if (font().pixelSize() != px)
        setFont(f); // this paint already draws in it
    QLabel::paintEvent(event);
}
