/*
 * A dial fixed to 0..100 without wrapping that takes keyboard focus, reports each user action as
 * userTurned once the value has moved, and paints itself as a shaded disc with a pointer line
 * whose angle follows the value's share of the range.
 */
#include "Knob.h"

#include <QPainter>
#include <QtMath>

Knob::Knob(QWidget *parent)
    : QDial(parent)
{
    setRange(0, 100);
    setNotchesVisible(false);
    setWrapping(false);
    setFocusPolicy(Qt::StrongFocus);
    // The queued call runs on a later pass of the event loop, after QAbstractSlider has applied
    // the action; setValue from code triggers no action, so it never reaches userTurned.
    connect(this, &QAbstractSlider::actionTriggered, this, [this] {
        // actionTriggered comes before the value moves; report the value once it has.
        QMetaObject::invokeMethod(
                this, [this] { emit userTurned(value()); }, Qt::QueuedConnection);
    });
}

void Knob::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 4 px less than the smaller side leave room for the focus ring, drawn 1 px outside the
    // face with a 2 px pen.
    const qreal side = qMin(width(), height()) - 4;
    const QRectF face((width() - side) / 2, (height() - side) / 2, side, side);
    // The light centre sits up and to the left of the face's centre, so the disc looks lit from
    // there.
    QRadialGradient shade(face.center() - QPointF(side * 0.15, side * 0.2), side * 0.7);
    shade.setColorAt(0, QColor(0x6a, 0x6a, 0x6a));
    shade.setColorAt(1, QColor(0x2a, 0x2a, 0x2a));
    p.setPen(QPen(QColor(0x1a, 0x1a, 0x1a), 1.5));
    p.setBrush(shade);
    p.drawEllipse(face);
    if (hasFocus()) { // the keyboard's mark, in the skin's green
        p.setPen(QPen(QColor(0x00, 0xFF, 0x00), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(face.adjusted(-1, -1, 1, 1));
    }

    // Scale: 270 degrees from lower left to lower right.
    const qreal fraction =
            maximum() > minimum() ? qreal(value() - minimum()) / (maximum() - minimum()) : 0.0;
    // Fraction 0 gives 225° (lower left), 0.5 gives 90° (straight up) and 1 gives -45° (lower
    // right); sin is subtracted below because screen y grows downward.
    const qreal angle = qDegreesToRadians(225.0 - 270.0 * fraction);
    const QPointF c = face.center();
    const qreal r = side / 2;
    // The pointer runs from 35% to 78% of the radius, leaving the centre and the rim clear.
    const QPointF tip(c.x() + std::cos(angle) * r * 0.78, c.y() - std::sin(angle) * r * 0.78);
    const QPointF base(c.x() + std::cos(angle) * r * 0.35, c.y() - std::sin(angle) * r * 0.35);
    p.setPen(QPen(hasFocus() ? QColor(0x00, 0xFF, 0x00) : QColor(0x80, 0xE0, 0x80), 3,
            Qt::SolidLine, Qt::RoundCap));
    p.drawLine(base, tip);
}
