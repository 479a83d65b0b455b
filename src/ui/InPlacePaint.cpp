#include "InPlacePaint.h"

#include <QBackingStore>
#include <QPainter>
#include <QRegion>
#include <QWidget>
#include <QWindow>

bool canPaintInPlace(const QWidget &w, const QRect &area)
{
    const QWidget *top = w.window();
    if (w.parentWidget() != top || !w.isVisible() || !w.updatesEnabled() || !top->windowHandle())
        return false;
    const QBackingStore *store = top->backingStore();
    const QRect inWindow = area.translated(w.pos());
    if (!store || !QRect(QPoint(), store->size()).contains(inWindow))
        return false;
    const QObjectList &siblings = top->children();
    for (qsizetype i = siblings.indexOf(&w) + 1; i < siblings.size(); ++i) {
        const auto *s = qobject_cast<const QWidget *>(siblings[i]);
        if (s && !s->isWindow() && s->isVisible() && s->geometry().intersects(inWindow))
            return false; // stacked above
    }
    return true;
}

void paintInPlace(const QList<InPlacePiece> &pieces)
{
    if (pieces.isEmpty())
        return;
    QWidget *top = pieces.first().widget->window();
    QRegion region;
    for (const InPlacePiece &piece : pieces)
        region += piece.area.translated(piece.widget->pos());
    QBackingStore *store = top->backingStore();
    store->beginPaint(region);
    {
        QPainter p(store->paintDevice());
        for (const InPlacePiece &piece : pieces) {
            p.save();
            p.setClipRect(piece.area.translated(piece.widget->pos()));
            p.translate(piece.widget->pos());
            piece.paint(p);
            p.restore();
        }
    }
    store->endPaint();
    store->flush(region, top->windowHandle());
}
