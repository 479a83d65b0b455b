// The level meter's frames sent ahead to a real X server (Xvfb, started by the test
// command): the server draws each at its moment, and a cancel draws what waits at once.
// Without an X server there is no such meter: test_meter_frames. And what the GUI paints
// in place within a batch reaches the same screen when the batch closes.
#include "DirectMeter.h"
#include "InPlacePaint.h"
#include "LevelMeter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct MeterWindow {
    QWidget window { nullptr, Qt::Window | Qt::FramelessWindowHint };
    LevelMeter *left = new LevelMeter(&window);
    LevelMeter *right = new LevelMeter(&window);

    MeterWindow()
    {
        window.setGeometry(40, 40, 120, 140);
        left->setGeometry(20, 20, 12, 80);
        right->setGeometry(40, 20, 12, 80);
        window.show();
    }
    std::array<QRect, 2> bars() const { return { left->geometry(), right->geometry() }; }

    // The heights on screen, from the rows in the bars' colour; -1 where a row is in
    // neither colour.
    std::pair<int, int> onScreen() const
    {
        const QImage screen =
                window.screen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        const auto height = [&](const LevelMeter *bar) {
            int filled = 0;
            for (int y = 0; y < bar->height(); ++y) {
                const QPoint p = window.mapToGlobal(bar->geometry().topLeft() + QPoint(5, y))
                        - window.screen()->geometry().topLeft();
                const QRgb c = screen.pixel(p) | 0xFF000000;
                if (c == LevelMeter::barColour().rgb())
                    ++filled;
                else if (c != LevelMeter::troughColour().rgb())
                    return -1;
            }
            return filled;
        };
        return { height(left), height(right) };
    }
};

bool onRealDisplay()
{
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

// Frame k (at k x 400 ms) shows 10 + 10k and 15 + 10k pixels.
std::pair<int, int> frameHeights(int inMs)
{
    const int k = (inMs + 200) / 400;
    return { 10 + 10 * k, 15 + 10 * k };
}

// A window with two bars, shown, and a meter for it.
class DirectMeterOnX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!onRealDisplay())
            GTEST_SKIP() << "no X display (KESTRUNE_TEST_DISPLAY) for this test";
        w = std::make_unique<MeterWindow>();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w->window));
        meter = DirectMeter::create(w->window, LevelMeter::troughColour(), LevelMeter::barColour());
        ASSERT_TRUE(meter);
    }
    void TearDown() override
    {
        meter.reset(); // before its window
        w.reset();
    }
    std::unique_ptr<MeterWindow> w;
    std::unique_ptr<DirectMeter> meter;
};

TEST_F(DirectMeterOnX11, TheServerDrawsEachFrameAtItsMoment)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<int> asked;
    ASSERT_TRUE(meter->schedule(w->bars(), 400, 1300, [&](int spanMs, int inMs) {
        EXPECT_EQ(spanMs, 400);
        asked.push_back(inMs);
        return frameHeights(inMs);
    }));
    ASSERT_EQ(asked.size(), 4u) << "frames at 0, 400, 800 and 1200 ms";
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->onScreen() == frameHeights(0); }, 1000));
    EXPECT_EQ(meter->shownHeights(), frameHeights(0));

    // Each later frame appears in turn, never before its moment.
    for (int k = 1; k <= 3; ++k) {
        const auto expected = frameHeights(k * 400);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->onScreen() == expected; }, 3000)) << k;
        EXPECT_GE(clock.elapsed(), k * 400 - 50) << "frame " << k << " came early";
    }
    EXPECT_EQ(meter->shownHeights(), frameHeights(1200));

    // The next call goes on from the last frame sent, not from now.
    asked.clear();
    QTest::qWait(100);
    ASSERT_TRUE(meter->schedule(w->bars(), 400, 500, [&](int, int inMs) {
        asked.push_back(inMs);
        return std::pair { 5, 5 };
    }));
    ASSERT_FALSE(asked.empty());
    EXPECT_LE(asked.front(), 400);
}

TEST_F(DirectMeterOnX11, ACancelDrawsWhatWaitsAtOnce)
{
    // Heights beyond the bar are cut.
    ASSERT_TRUE(meter->schedule(w->bars(), 400, 5000, [](int, int inMs) {
        return inMs >= 4800 ? std::pair { 500, 33 } : std::pair { 3, 4 };
    }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->onScreen() == std::pair { 3, 4 }; }, 1000));
    QElapsedTimer clock;
    clock.start();
    meter->cancel();
    EXPECT_LT(clock.elapsed(), 2000);
    // Drawn when cancel returns: Qt's painting after it lies on top.
    EXPECT_EQ(w->onScreen(), (std::pair { 80, 33 }));
    EXPECT_EQ(meter->shownHeights(), (std::pair { 80, 33 }));

    // Afterwards frames start from now again.
    ASSERT_TRUE(meter->schedule(w->bars(), 400, 0, [](int, int) { return std::pair { 7, 8 }; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->onScreen() == std::pair { 7, 8 }; }, 1000));
}

TEST(InPlaceBatchOnX11, WhatIsPaintedReachesTheScreenWhenTheBatchCloses)
{
    if (!onRealDisplay())
        GTEST_SKIP() << "no X display (KESTRUNE_TEST_DISPLAY) for this test";
    MeterWindow w;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    QTest::qWait(100);
    ASSERT_EQ(w.onScreen(), std::pair(0, 0));
    {
        const InPlaceBatch outer;
        {
            const InPlaceBatch inner; // nested: only the outer one flushes
            LevelMeter::setBarHeights(*w.left, 30, *w.right, 40);
        }
        LevelMeter::setBarHeights(*w.left, 35, *w.right, 45);
        EXPECT_EQ(w.onScreen(), std::pair(0, 0)) << "nothing before the batch closes";
    }
    EXPECT_EQ(w.onScreen(), std::pair(35, 45));
    LevelMeter::setBarHeights(*w.left, 5, *w.right, 6); // no batch: at once
    EXPECT_EQ(w.onScreen(), std::pair(5, 6));
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray display = qgetenv("KESTRUNE_TEST_DISPLAY");
    if (!display.isEmpty()) {
        qputenv("DISPLAY", display);
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
