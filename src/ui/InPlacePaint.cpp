/*
 * Paints parts of a window's direct child widgets straight into the window's backing store,
 * between beginPaint and endPaint, and then flushes the painted region to the screen. A
 * thread-local record counts the InPlaceBatch scopes that are open. While any scope is open,
 * paintInPlace only adds its window and region to that record, and the outermost destructor
 * flushes them in one call. Callers must check canPaintInPlace for each piece before painting it.
 */
#include "InPlacePaint.h"

#include <QBackingStore>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <QWindow>

namespace {

// depth counts the nested batches on this thread. window is a QPointer, so a window destroyed
// before the flush reads as null and is skipped.
struct OpenBatch {
    int depth = 0;
    QPointer<QWidget> window;
    QRegion region; // painted, not flushed yet
};
thread_local OpenBatch batch;

void flushBatch()
{
    // Nothing is flushed if the region is empty, the window is gone, or it has no native window;
    // the record is reset in every case.
    if (batch.window && !batch.region.isEmpty() && batch.window->windowHandle())
        batch.window->backingStore()->flush(batch.region, batch.window->windowHandle());
    batch.window = nullptr;
    batch.region = QRegion();
}

} // namespace

InPlaceBatch::InPlaceBatch()
{
    ++batch.depth;
}

InPlaceBatch::~InPlaceBatch()
{
    // Only the outermost batch flushes: with two nested batches, depth goes from 2 to 1 with no
    // flush, then from 1 to 0 with one flush.
    if (--batch.depth == 0)
        flushBatch();
}

bool canPaintInPlace(const QWidget &w, const QRect &area)
{
    const QWidget *top = w.window();
    // Only direct children of the window qualify, because their pos() is already in window
    // coordinates and one translate maps an area into the backing store.
    if (w.parentWidget() != top || !w.isVisible() || !w.updatesEnabled() || !top->windowHandle())
        return false;
    const QBackingStore *store = top->backingStore();
    // For example, area (0,10,8,4) of a widget at (100,50) becomes (100,60,8,4), and it must lie
    // wholly inside the store's size.
    const QRect inWindow = area.translated(w.pos());
    if (!store || !QRect(QPoint(), store->size()).contains(inWindow))
        return false;
    const QObjectList &siblings = top->children();
    // Qt keeps children in stacking order, so only siblings after w can lie above it.
    for (qsizetype i = siblings.indexOf(&w) + 1; i < siblings.size(); ++i) {
        if (!siblings[i]->isWidgetType()) // a flag, where a cast walks the class tree
            continue;
        const auto *s = static_cast<const QWidget *>(siblings[i]);
        // A child that is a window has its own backing store, so it covers nothing here.
        if (!s->isWindow() && s->isVisible() && s->geometry().intersects(inWindow))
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
            // Clipping limits a paint function that draws the whole widget to the changed area;
            // the translate lets it draw in widget coordinates.
            p.setClipRect(piece.area.translated(piece.widget->pos()));
            p.translate(piece.widget->pos());
            piece.paint(p);
            p.restore();
        }
    }
    store->endPaint();
    if (batch.depth == 0) {
        store->flush(region, top->windowHandle());
        return;
    }
    // A batch holds one window, so a piece of another window first flushes what is pending.
    if (batch.window && batch.window != top)
        flushBatch(); // one window per flush
    batch.window = top;
    batch.region += region;
}
