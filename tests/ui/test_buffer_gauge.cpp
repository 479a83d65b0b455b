/*
 * Checks that BufferGauge draws a framed bar filled to its value, and that it repaints straight
 * into the window's backing store without waiting for the event loop. The fixture puts a 300×10
 * gauge on a coloured window. mark() fills the gauge's rectangle in the backing store with a
 * marker, so that stored(), read later, shows which pixels a change painted. paintedOver from
 * BackingStoreProbe lays those pixels over the previous grab; the tests then compare its composed
 * image and its left/right span.
 */
#include "BackingStoreProbe.h"
#include "BufferGauge.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

class BufferGaugeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(340, 40);
        window.setAutoFillBackground(true);
        window.setPalette(QPalette(QColor(0x30, 0x60, 0x90)));
        gauge = new BufferGauge(&window);
        gauge->setGeometry(20, 15, 300, 10);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QImage shown() { return gauge->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QImage stored() { return storedPiece(window, gauge->geometry()); }
    void mark() { markPiece(window, gauge->geometry()); }

    QWidget window;
    BufferGauge *gauge = nullptr;
};

TEST_F(BufferGaugeTest, FillsItsShareInsideTheFrame)
{
    gauge->setValue(50);
    QCoreApplication::processEvents();
    // At 50 the 298 inner columns split evenly: columns 1–149 fill, 150–298 trough, and columns 0
    // and 299 are frame.
    const QImage img = stored();
    const int mid = img.height() / 2;
    EXPECT_EQ(img.pixel(0, mid), BufferGauge::frameColour().rgb());
    EXPECT_EQ(img.pixel(1, mid), BufferGauge::fillColour().rgb());
    EXPECT_EQ(img.pixel(149, mid), BufferGauge::fillColour().rgb());
    EXPECT_EQ(img.pixel(150, mid), BufferGauge::troughColour().rgb());
    EXPECT_EQ(img.pixel(298, mid), BufferGauge::troughColour().rgb());
    EXPECT_EQ(img.pixel(299, mid), BufferGauge::frameColour().rgb());
    EXPECT_EQ(img.pixel(0, 0), window.palette().window().color().rgb())
            << "corners show the window";
}

TEST_F(BufferGaugeTest, PaintsAtOnceOnlyTheColumnsThatChange)
{
    const struct Case {
        int value, shown; // shown: after clamping
        // to is one past the last painted column. Values outside 0–100 are clamped, so 150 after
        // 100 and -5 after 0 change nothing and must paint nothing.
        int from, to; // painted columns, from == to: none
    } cases[] = {
        { 37, 37, 1, 111 },
        { 37, 37, 0, 0 },
        { 100, 100, 111, 299 },
        { 150, 100, 0, 0 },
        { 0, 0, 1, 299 },
        { -5, 0, 0, 0 },
        { 1, 1, 1, 4 },
    };
    for (const Case &c : cases) {
        const QImage before = shown();
        mark();
        // stored() is read before any event loop runs, so only a paint done inside setValue shows
        // up.
        gauge->setValue(c.value); // no event loop runs in between
        EXPECT_EQ(gauge->value(), c.shown);
        const PaintedOver painted = paintedOver(before, stored());
        // Column spans alone could miss a wrong pixel; the earlier image with the painted columns
        // laid over it must equal a full grab, so untouched columns were already right.
        ASSERT_EQ(painted.composed, shown()) << c.value;
        if (c.from == c.to) {
            EXPECT_EQ(painted.right, -1) << c.value << ": nothing painted";
            continue;
        }
        EXPECT_EQ(painted.left, c.from) << c.value;
        EXPECT_EQ(painted.right + 1, c.to) << c.value;
    }
}

TEST_F(BufferGaugeTest, AWidgetAboveTheGaugeStaysOnTop)
{
    QWidget cover(&window);
    // The cover overlaps the gauge from its column 100 to its right edge.
    cover.setGeometry(gauge->geometry().adjusted(100, 0, 0, 0));
    cover.setAutoFillBackground(true);
    cover.setPalette(QPalette(Qt::green));
    cover.show();
    QTest::qWait(50);
    gauge->setValue(90);
    QCoreApplication::processEvents();
    const QImage img = stored();
    for (int x = 100; x < img.width(); ++x)
        ASSERT_EQ(img.pixel(x, img.height() / 2), QColor(Qt::green).rgb()) << x;
    // Column 50, beside the cover, still shows the fill for 90.
    EXPECT_EQ(img.pixel(50, img.height() / 2), BufferGauge::fillColour().rgb())
            << "repainted beside it";
}

} // namespace
