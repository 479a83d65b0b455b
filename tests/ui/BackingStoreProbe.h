#pragma once
// What a change painted into a window's backing store (what goes to the screen): the
// widget's piece is first filled with a marker colour no widget uses; the pixels that
// no longer have it were painted.
#include <QBackingStore>
#include <QImage>
#include <QPainter>
#include <QWidget>

inline constexpr QRgb kMarker = 0xFFFF00FF;

// The area (in the window) of the window's backing store.
inline QImage storedPiece(QWidget &window, const QRect &area)
{
    const auto *img = dynamic_cast<const QImage *>(window.backingStore()->paintDevice());
    return img ? img->copy(area).convertToFormat(QImage::Format_RGB32) : QImage();
}

inline void markPiece(QWidget &window, const QRect &area)
{
    QBackingStore *store = window.backingStore();
    store->beginPaint(QRegion(area));
    QPainter p(store->paintDevice());
    p.fillRect(area, QColor::fromRgb(kMarker));
    p.end();
    store->endPaint();
}

// `before` with what was painted (the unmarked pixels of `stored`) laid over it, and the
// leftmost and rightmost painted columns (-1 for none).
struct PaintedOver {
    QImage composed;
    int left = -1, right = -1;
};
inline PaintedOver paintedOver(const QImage &before, const QImage &stored)
{
    PaintedOver r { before };
    for (int y = 0; y < stored.height(); ++y)
        for (int x = 0; x < stored.width(); ++x)
            if (stored.pixel(x, y) != kMarker) {
                r.composed.setPixel(x, y, stored.pixel(x, y));
                r.left = r.left < 0 ? x : qMin(r.left, x);
                r.right = qMax(r.right, x);
            }
    return r;
}
