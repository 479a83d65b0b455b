#pragma once

#include <QList>
#include <QRect>

#include <functional>

class QPainter;
class QWidget;

// Paints small pieces of widgets straight into their window's backing store and out to
// the screen in one flush. For what changes many times a second (the meter's bars, the
// clock's digits), Qt's repaint path (dirty regions, clipping against siblings and the
// window mask, a queued paint event and another pass of the event loop) costs more than
// the drawing. Only where nothing can be in the way; else the caller repaints as usual.
struct InPlacePiece {
    QWidget *widget;
    QRect area; // in the widget's coordinates
    std::function<void(QPainter &)> paint; // in the widget's coordinates, clipped to area
};

// Whether area of w can be painted in place: w is a visible child of its window, inside
// the backing store, and no sibling stacked above it overlaps the area.
bool canPaintInPlace(const QWidget &w, const QRect &area);

// Paints pieces that canPaintInPlace allowed, all of one window, and flushes them once
// (or, while an InPlaceBatch is open, when it closes).
void paintInPlace(const QList<InPlacePiece> &pieces);

// Pieces painted in place while a batch is open on this thread go to the screen in one
// flush when it closes: things that change on the same tick cost one trip to the display
// server instead of one each.
class InPlaceBatch {
public:
    InPlaceBatch();
    ~InPlaceBatch();
    InPlaceBatch(const InPlaceBatch &) = delete;
    InPlaceBatch &operator=(const InPlaceBatch &) = delete;
};
