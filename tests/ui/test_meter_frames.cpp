#include "DirectMeter.h"
#include "FrameRider.h"
#include "LevelMeter.h"

#include <QBackingStore>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

constexpr QRgb kBar = 0xFF00E000;
constexpr QRgb kEmpty = 0xFF0E110E;
constexpr QRgb kMarker = 0xFFFF00FF;

class MeterFramesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(100, 120);
        left = new LevelMeter(&window);
        left->setGeometry(10, 10, 8, 100);
        right = new LevelMeter(&window);
        right->setGeometry(30, 10, 8, 100);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The backing store is what goes to the screen; the marker shows what a frame painted.
    void mark()
    {
        QBackingStore *store = window.backingStore();
        store->beginPaint(QRegion(0, 0, 100, 120));
        QPainter p(store->paintDevice());
        p.fillRect(0, 0, 100, 120, QColor::fromRgb(kMarker));
        p.end();
        store->endPaint();
    }
    QRgb stored(const QWidget &w, int y)
    {
        const auto *img = dynamic_cast<const QImage *>(window.backingStore()->paintDevice());
        return img ? img->pixel(w.x() + 3, w.y() + y) : 0;
    }

    QWidget window;
    LevelMeter *left = nullptr;
    LevelMeter *right = nullptr;
};

TEST_F(MeterFramesTest, BothBarsArePaintedAtOnceAndOnlyTheRowsThatChanged)
{
    LevelMeter::setBarHeights(*left, 30, *right, 60);
    QCoreApplication::processEvents();
    mark();
    LevelMeter::setBarHeights(*left, 50, *right, 40); // no event loop runs in between
    EXPECT_EQ(stored(*left, 100 - 50), kBar) << "risen";
    EXPECT_EQ(stored(*left, 100 - 31), kBar);
    EXPECT_EQ(stored(*left, 100 - 51), kMarker) << "above the old and new tops: untouched";
    EXPECT_EQ(stored(*left, 100 - 29), kMarker) << "below the old top: untouched";
    EXPECT_EQ(stored(*right, 100 - 41), kEmpty) << "fallen";
    EXPECT_EQ(stored(*right, 100 - 60), kEmpty);
    EXPECT_EQ(stored(*right, 100 - 39), kMarker);
    EXPECT_EQ(left->barHeight(), 50);
    EXPECT_EQ(right->barHeight(), 40);
}

TEST_F(MeterFramesTest, AWidgetOverABarStaysOnTop)
{
    QWidget cover(&window);
    cover.setGeometry(25, 0, 20, 120); // over the right bar only
    cover.setAutoFillBackground(true);
    cover.setPalette(QPalette(Qt::blue));
    cover.show();
    QTest::qWait(50);
    LevelMeter::setBarHeights(*left, 70, *right, 70);
    QCoreApplication::processEvents();
    EXPECT_EQ(stored(*left, 100 - 60), kBar);
    EXPECT_EQ(stored(*right, 100 - 60), QColor(Qt::blue).rgb());
    EXPECT_EQ(right->barHeight(), 70);
}

TEST(FrameRider, TicksOnEveryFifthFrameAndKeepsItsTimerFromFiring)
{
    // Frames back to back: the counting alone, whatever the machine's speed.
    QTimer gauge;
    gauge.setInterval(200);
    gauge.start();
    int ticks = 0;
    int own = 0;
    QObject::connect(&gauge, &QTimer::timeout, [&] { ++own; });
    FrameRider rider(gauge, 40, [&] { ++ticks; });
    std::vector<int> tickedAt;
    for (int frame = 0; frame < 16; ++frame) {
        const int before = ticks;
        rider.frame();
        if (ticks != before)
            tickedAt.push_back(frame);
    }
    // Due in 200 ms when the meter took it over: five frames on, then every five.
    EXPECT_EQ(tickedAt, (std::vector<int> { 5, 10, 15 }));
    EXPECT_TRUE(gauge.isActive());

    // A tick that stops its timer (the gauge standing still) ends the riding.
    FrameRider stopping(gauge, 40, [&] { gauge.stop(); });
    for (int frame = 0; frame < 12; ++frame)
        stopping.frame();
    EXPECT_FALSE(gauge.isActive());
    const int ticksBefore = ticks;
    rider.frame();
    EXPECT_EQ(ticks, ticksBefore) << "a stopped timer does not tick";
    EXPECT_EQ(own, 0);
}

TEST(FrameRider, OnRealFramesTheTimerKeepsItsPaceAndWakesNobody)
{
    QTimer clock;
    clock.setInterval(200);
    int own = 0;
    QObject::connect(&clock, &QTimer::timeout, [&] { ++own; });
    int ticks = 0;
    FrameRider rider(clock, 40, [&] { ++ticks; });
    QTimer frames;
    frames.setInterval(40);
    frames.setTimerType(Qt::PreciseTimer);
    QObject::connect(&frames, &QTimer::timeout, [&] { rider.frame(); });
    clock.start();
    QTest::qWait(100); // the meter takes over half-way to the clock's tick
    frames.start();
    QTest::qWait(1000);
    frames.stop();
    EXPECT_EQ(own, 0) << "the timer never woke the thread by itself";
    EXPECT_GE(ticks, 4);
    EXPECT_LE(ticks, 6);
    // The meter stopped: the timer runs alone again.
    QTest::qWait(500);
    EXPECT_GE(own, 1);
}

// Off an X server the meter's frames cannot be sent ahead: the GUI draws them.
TEST(DirectMeter, NotWithoutAnXServer)
{
    QWidget window;
    EXPECT_FALSE(DirectMeter::create(window, Qt::black, Qt::green));
}

} // namespace
