#include "Pictures.h"

#include <QPainter>
#include <QSvgRenderer>

// Outside any namespace: the macro declares the resource's init function.
static void initKestruneResources()
{
    Q_INIT_RESOURCE(kestrune);
}

void initResources()
{
    // The resources live in a static library, whose unreferenced objects the linker
    // may drop; registering them by hand keeps them.
    static const bool done = (initKestruneResources(), true);
    Q_UNUSED(done);
}

QPixmap svgPixmap(const QString &resource, const QSize &size, qreal devicePixelRatio)
{
    initResources();
    QSvgRenderer renderer(resource);
    if (!renderer.isValid())
        return {};
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}
