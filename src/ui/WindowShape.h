#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QRegion>

// The main window's outline: every pixel of the skin in the key colour is see-through.
namespace WindowShape {

// Key colours of the two views.
inline constexpr QRgb kTransparentKey = 0xFF00000D; // (0, 0, 13)
inline constexpr QRgb kNotTransparentKey = 0xFFC884E5; // (200, 132, 229)

// One rectangle one pixel high per maximal run of pixels not in the key colour,
// rows top to bottom, each left to right.
QList<QRect> CreateRegionFromBitmap(const QImage &picture, QRgb key);
QRegion toRegion(const QList<QRect> &runs);

// The skin as the window shows it: the SVG rendered at its size, every pixel that is
// less than half covered painted in the see-through key colour, all others opaque.
QImage renderSkin(const QString &svgPath, const QSize &size);

// The skin with every pixel of the key colour fully transparent, for platforms that
// show windows through a compositor with per-pixel transparency (Wayland).
QImage withKeyTransparent(const QImage &skin, QRgb key);

// Snapping a window edge to the screen while dragging, in twips: a new position
// within 350 twips of the left/top edge becomes 0, one within 350 twips of the
// right/bottom edge puts the window flush against it.
int snapToScreenEdge(int newPos, int screenExtent, int windowExtent);

// Whether the window system places windows itself (Wayland ignores a program's moves):
// then a drag is handed to it, and there is no snapping.
bool needsSystemMove(const QString &platformName);

inline constexpr int kTwipsPerPixel = 15;

} // namespace WindowShape
