/*
 * Tests of the window's shape built from its skin picture. CreateRegionFromBitmap turns each row
 * of an image into one-pixel-high rectangles covering the runs of pixels unlike the key colour,
 * and toRegion joins them into a QRegion for hit tests. Further tests pin down edge snapping,
 * which platforms need a system move, the rendered skin under the controls, the key-to-alpha
 * conversion for compositors, and LevelMeter bar heights.
 */
#include "SkinLayout.h"
#include "WindowShape.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

using namespace WindowShape;

// Builds a picture row by row from strings: '.' key colour, '#' skin.
QImage picture(const QStringList &rows)
{
    // Width comes from the first row, so all rows must be as long.
    QImage img(int(rows.first().size()), int(rows.size()), QImage::Format_RGB32);
    for (int y = 0; y < rows.size(); ++y)
        for (int x = 0; x < rows[y].size(); ++x)
            img.setPixel(x, y, rows[y][x] == QLatin1Char('.') ? kTransparentKey : 0xFF404040);
    return img;
}

TEST(WindowShape, RunsOfVisiblePixels)
{
    const QImage img = picture({
            QStringLiteral("................"), // only key colour: nothing
            QStringLiteral("################"), // no key colour: one full-width run
            QStringLiteral("#####.....######"), // [0,5) and [10,16)
            QStringLiteral(".#.#.#.........#"), // single pixels, one at the right edge
    });
    // Runs come row by row, left to right; the all-key row adds none, so "#####" in row 2 gives
    // QRect(0, 2, 5, 1).
    const QList<QRect> runs = CreateRegionFromBitmap(img, kTransparentKey);
    const QList<QRect> expected = { QRect(0, 1, 16, 1), QRect(0, 2, 5, 1), QRect(10, 2, 6, 1),
        QRect(1, 3, 1, 1), QRect(3, 3, 1, 1), QRect(5, 3, 1, 1), QRect(15, 3, 1, 1) };
    EXPECT_EQ(runs, expected);
    // Rows 0 to 3 each become one 16-pixel run, the all-key row included.
    EXPECT_TRUE(CreateRegionFromBitmap(img, kNotTransparentKey).size() == 4)
            << "a colour that is not in the picture keeps every row whole";
    const QRegion region = toRegion(runs);
    EXPECT_TRUE(region.contains(QPoint(4, 2)));
    // (5, 2) is the first key pixel after the run [0,5), so a run's end is exclusive.
    EXPECT_FALSE(region.contains(QPoint(5, 2)));
    EXPECT_FALSE(region.contains(QPoint(0, 0)));
}

TEST(WindowShape, SnapToScreenEdges)
{
    // newPos, screen, window -> result (twips)
    const int cases[][4] = {
        { 349, 19200, 6000, 0 },
        { 350, 19200, 6000, 350 },
        { -500, 19200, 6000, 0 },
        { 12851, 19200, 6000, 13200 },
        { 12850, 19200, 6000, 12850 },
        { 20000, 19200, 6000, 13200 },
    };
    // The cases fit a snap distance of 350: 349 snaps to 0 and 350 stays; at 12851 the right edge
    // lies at 18851, 349 short of 19200, and snaps to 19200 − 6000 = 13200, while 12850 stays;
    // −500 and 20000 are pulled back to 0 and 13200.
    for (const auto &c : cases)
        EXPECT_EQ(snapToScreenEdge(c[0], c[1], c[2]), c[3]) << c[0];
}

TEST(WindowShape, TheCompositorMovesTheWindowWhereProgramsCannot)
{
    // Wayland ignores a program's own moves; X11 and the others allow the snap.
    const std::pair<const char *, bool> cases[] = { { "wayland", true }, { "wayland-egl", true },
        { "xcb", false }, { "offscreen", false }, { "eglfs", false } };
    for (const auto &[platform, system] : cases)
        EXPECT_EQ(needsSystemMove(QString::fromLatin1(platform)), system) << platform;
}

TEST(WindowShape, SkinHasAnOutlineAndOnlyKeyPixelsAreSeeThrough)
{
    const QImage skin = renderSkin(QStringLiteral(":/skin/skin.svg"), SkinLayout::skinSize);
    ASSERT_EQ(skin.size(), QSize(762, 665));
    int key = 0, notKey = 0, other = 0;
    for (int y = 0; y < skin.height(); ++y) {
        for (int x = 0; x < skin.width(); ++x) {
            // Forcing full alpha compares colours only, whatever alpha the rendering left.
            const QRgb c = skin.pixel(x, y) | 0xFF000000;
            key += c == kTransparentKey;
            notKey += c == kNotTransparentKey;
            other += c != kTransparentKey;
        }
    }
    EXPECT_GT(key, 0) << "the skin has see-through areas";
    // Half of 762 × 665 is 253365 pixels.
    EXPECT_GT(other, 762 * 665 / 2) << "and is mostly solid";
    EXPECT_EQ(notKey, 0) << "the second key colour must not appear in the skin";
    // Every control stands on solid skin.
    const QRegion solid = toRegion(CreateRegionFromBitmap(skin, kTransparentKey));
    for (const QRect &r :
            { SkinLayout::ListView1Tall, SkinLayout::btnRunterTall, SkinLayout::lblName,
                    SkinLayout::cboFiltern, SkinLayout::Knob1, SkinLayout::Command2 })
        EXPECT_EQ(solid.intersected(r), QRegion(r)) << r.x() << "," << r.y();
}

} // namespace

namespace {

TEST(WindowShape, KeyPixelsBecomeTransparentForCompositors)
{
    QImage img(3, 1, QImage::Format_RGB32);
    img.setPixel(0, 0, WindowShape::kTransparentKey);
    img.setPixel(1, 0, 0xFF404040);
    img.setPixel(2, 0, WindowShape::kTransparentKey);
    // Key pixels get alpha 0; other pixels keep their value, alpha included.
    const QImage out = WindowShape::withKeyTransparent(img, WindowShape::kTransparentKey);
    EXPECT_EQ(qAlpha(out.pixel(0, 0)), 0);
    EXPECT_EQ(out.pixel(1, 0), 0xFF404040u);
    EXPECT_EQ(qAlpha(out.pixel(2, 0)), 0);
    const QImage none = WindowShape::withKeyTransparent(img, WindowShape::kNotTransparentKey);
    EXPECT_EQ(qAlpha(none.pixel(0, 0)), 255) << "the other view keeps every pixel";
}

} // namespace

#include "LevelMeter.h"

namespace {

TEST(LevelMeter, BarHeightScalesWithTheChannelKnob)
{
    const unsigned level = 0x80000000u; // right channel at 32768, left at 0
    // 0x80000000 holds 32768 in its high 16 bits and 0 in its low 16, one channel per half.
    EXPECT_EQ(LevelMeter::heightFor(level & 0xFFFF, 80, 44), 0);
    EXPECT_EQ(LevelMeter::heightFor(level >> 16, 80, 44), 80) << "full level fills at knob 44";
    EXPECT_EQ(LevelMeter::heightFor(16384, 80, 88), 80) << "half level fills at knob 88";
    // The expected heights agree with height × level/32768 × knob/44: 80 × 100/44 is about 181.8,
    // given as 181; at knob 88, half level fills the bar.
    EXPECT_EQ(LevelMeter::heightFor(32768, 80, 100), 181) << "not limited; cut when drawn";
    LevelMeter meter;
    meter.resize(12, 80);
    // A negative height is stored as 0.
    meter.setBarHeight(-5);
    EXPECT_EQ(meter.barHeight(), 0);
}

} // namespace
