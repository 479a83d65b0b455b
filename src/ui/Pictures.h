#pragma once

#include <QPixmap>
#include <QString>

// Makes the program's compiled-in pictures (":/...") available; safe to call often.
void initResources();

// Renders one of the program's SVG pictures at a size in device-independent pixels,
// sharp on high-density screens. An unreadable picture gives a null pixmap.
QPixmap svgPixmap(const QString &resource, const QSize &size, qreal devicePixelRatio = 1.0);
