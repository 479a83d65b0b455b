/*
 * Turns the SVG skin into the main window's picture and outline. renderSkin draws it and marks
 * every mostly transparent pixel with the key colour, CreateRegionFromBitmap and toRegion turn the
 * pixels not in the key colour into a window mask, and withKeyTransparent clears the key pixels
 * for compositors with per-pixel alpha. The last two helpers decide whether the window system
 * moves the window itself and snap drag positions to the screen edges.
 */
#include "WindowShape.h"

#include "Pictures.h"

#include <QPainter>
#include <QSvgRenderer>

namespace WindowShape {

QList<QRect> CreateRegionFromBitmap(const QImage &picture, QRgb key)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    // Comparisons ignore the alpha byte, so a key with any alpha matches a pixel with the same
    // red, green and blue.
    const QRgb keyRgb = key & 0x00FFFFFF;
    const int w = image.width();
    QList<QRect> runs;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        int x = 0;
        while (x < w) {
            // Example: a row K o o K o, with K in the key colour, yields the runs (1, y, 2, 1) and
            // (4, y, 1, 1); a row made only of key pixels yields none.
            while (x < w && (line[x] & 0x00FFFFFF) == keyRgb)
                ++x;
            const int start = x;
            while (x < w && (line[x] & 0x00FFFFFF) != keyRgb)
                ++x;
            if (x > start)
                runs.append(QRect(start, y, x - start, 1));
        }
    }
    return runs;
}

QRegion toRegion(const QList<QRect> &runs)
{
    QRegion region;
    region.setRects(runs.constData(), int(runs.size()));
    return region;
}

QImage renderSkin(const QString &svgPath, const QSize &size)
{
    initResources();
    QImage argb(size, QImage::Format_ARGB32);
    argb.fill(Qt::transparent);
    QSvgRenderer renderer(svgPath);
    if (renderer.isValid()) {
        QPainter p(&argb);
        renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    // Three bytes a pixel: the skin is opaque, and it is kept as long as the window lives.
    QImage skin(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y) {
        const auto *src = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        uchar *dst = skin.scanLine(y);
        for (int x = 0; x < size.width(); ++x, dst += 3) {
            const QRgb c = qAlpha(src[x]) < 128 ? kTransparentKey : src[x];
            dst[0] = uchar(qRed(c));
            dst[1] = uchar(qGreen(c));
            dst[2] = uchar(qBlue(c));
        }
    }
    return skin;
}

QImage withKeyTransparent(const QImage &skin, QRgb key)
{
    QImage out = skin.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRgb keyRgb = key & 0x00FFFFFF;
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            if ((line[x] & 0x00FFFFFF) == keyRgb)
                line[x] = 0;
        }
    }
    return out;
}

bool needsSystemMove(const QString &platformName)
{
    return platformName.startsWith(QLatin1StringView("wayland"));
}

int snapToScreenEdge(int newPos, int screenExtent, int windowExtent)
{
    // Example at 15 twips a pixel, on a 1920-pixel screen (28800) with a 400-pixel window (6000):
    // 330 becomes 0, and anything above 28800 - 350 - 6000 = 22450 becomes 22800, flush right.
    constexpr int kSnapTwips = 350;
    if (newPos < kSnapTwips)
        newPos = 0;
    if (newPos > screenExtent - kSnapTwips - windowExtent)
        newPos = screenExtent - windowExtent;
    return newPos;
}

} // namespace WindowShape
